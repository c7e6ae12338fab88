// The game's memory map: where Quernhall.exe keeps what the trainer reads and writes, and the
// bytes of the code site that runs its level timer up. The trainer turns the address texts
// into addresses at run time (AddressFromText); the stand-in game puts its memory at the
// numbers that AddressValue reads from the same texts when it is compiled.
// Portable: no <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>

namespace game_map {

// The game's executable, as the process list names it (letter case aside).
constexpr char kExecutableName[] = "Quernhall.exe";

// Hexadecimal, without a prefix.
constexpr char kGoldAddress[] = "72E1C8";  // ten times the gold shown
constexpr char kSpiritsAddress[] = "72E1CC";
constexpr char kStonesAddress[] = "72E1D0";
constexpr char kTaskTimerAddress[] = "6D8808";
constexpr char kLevelTimerAddress[] = "6D8804";
constexpr char kCodeSiteAddress[] = "45C159";

// The six bytes at the code site: the game's own "add [6D8804], eax", and the no-operation
// bytes that keep the level timer still.
constexpr std::uint8_t kUnpatchedCode[6] = {0x01, 0x05, 0x04, 0x88, 0x6D, 0x00};
constexpr std::uint8_t kNopPatch[6] = {0x90, 0x90, 0x90, 0x90, 0x90, 0x90};

// Whether six bytes read at the code site are the build the trainer was made for: the game's
// own instruction, or the trainer's patch of it. Any other bytes are another build of the game,
// where these addresses hold something else.
constexpr bool IsKnownCodeSite(const std::uint8_t* bytes, std::size_t byteCount) {
  if (byteCount != sizeof(kUnpatchedCode)) return false;
  bool unpatched = true, patched = true;
  for (std::size_t i = 0; i < byteCount; ++i) {
    unpatched = unpatched && bytes[i] == kUnpatchedCode[i];
    patched = patched && bytes[i] == kNopPatch[i];
  }
  return unpatched || patched;
}

// What the trainer keeps the task timer at.
constexpr std::int32_t kTaskTimerValue = 800000;

// The number that an address text of this map stands for; 0 for a text that holds anything
// but hexadecimal digits.
constexpr std::uint32_t AddressValue(const char* text) {
  std::uint32_t value = 0;
  for (; *text != '\0'; ++text) {
    const char c = *text;
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else {
      return 0;
    }
    value = value * 16 + digit;
  }
  return value;
}

// The operand of the original instruction is the level timer's address.
static_assert(AddressValue(kLevelTimerAddress) ==
                  (kUnpatchedCode[2] | kUnpatchedCode[3] << 8 | kUnpatchedCode[4] << 16 |
                   static_cast<std::uint32_t>(kUnpatchedCode[5]) << 24),
              "the code site adds to the level timer");

}  // namespace game_map

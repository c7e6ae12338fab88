/*
 * Names, reads and checks the locks' hotkeys, and builds the tone played when a lock toggles. Key
 * names come from one table plus rules for letters, digits and F1 to F24. HotkeyName writes the
 * modifiers in Ctrl, Alt, Shift order, and HotkeyFromName reads them back in any order or letter
 * case. Both go through IsChoosableHotkey, so only choosable keys are ever named or read. ToneWave
 * writes a 44-byte RIFF header, then one unsigned 8-bit sample per step of the 22050 Hz clock.
 */
#include "ui/hotkeys.h"

#include <algorithm>

namespace {

// Also the byte rate, since each mono 8-bit sample is one byte.
constexpr std::int32_t kSampleRate = 22050;

// Low byte first: 0x1234 with byteCount 2 gives 0x34, then 0x12.
void PutLittleEndian(ByteArray& out, std::uint32_t value, int byteCount) {
  for (int i = 0; i < byteCount; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The array's fifth char is the terminator; only the four tag characters are written.
void PutTag(ByteArray& out, const char (&tag)[5]) {
  out.insert(out.end(), tag, tag + 4);
}

}  // namespace

namespace {

struct KeyName {
  unsigned int key;
  const char* name;
};

// Every key a player may choose, by the name the settings file and the tooltips give it.
// Letters, digits and F1 to F24 are added by rule in KeyNameOf.
constexpr KeyName kKeyNames[] = {
    {0x08, "Backspace"}, {0x09, "Tab"},    {0x0D, "Enter"},    {0x13, "Pause"}, {0x1B, "Esc"},
    {0x20, "Space"},     {0x21, "PageUp"}, {0x22, "PageDown"}, {0x23, "End"},   {0x24, "Home"},
    {0x25, "Left"},      {0x26, "Up"},     {0x27, "Right"},    {0x28, "Down"},  {0x2D, "Insert"},
    {0x2E, "Delete"},    {0x60, "Num0"},   {0x61, "Num1"},     {0x62, "Num2"},  {0x63, "Num3"},
    {0x64, "Num4"},      {0x65, "Num5"},   {0x66, "Num6"},     {0x67, "Num7"},  {0x68, "Num8"},
    {0x69, "Num9"},      {0x6A, "Num*"},   {0x6B, "Num+"},     {0x6D, "Num-"},  {0x6E, "Num."},
    {0x6F, "Num/"},      {0xBA, ";"},      {0xBB, "="},        {0xBC, ","},     {0xBD, "-"},
    {0xBE, "."},         {0xBF, "/"},      {0xC0, "`"},        {0xDB, "["},     {0xDC, "\\"},
    {0xDD, "]"},         {0xDE, "'"},
};

constexpr unsigned int kF1 = 0x70;
constexpr unsigned int kF24 = 0x87;

// The modifiers in the order names are written.
constexpr KeyName kModifierNames[] = {
    {kModControl, "Ctrl"}, {kModAlt, "Alt"}, {kModShift, "Shift"}};

// Example: 0x73 gives "F" + (0x73 - 0x70 + 1) = "F4". Unnamed keys give "", which
// IsChoosableHotkey treats as not choosable.
Text KeyNameOf(unsigned int key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return Text(1, char(key));
  if (key >= kF1 && key <= kF24)
    return ConcatTexts("F", NumberToText(static_cast<std::int32_t>(key - kF1 + 1)));
  for (const KeyName& k : kKeyNames) {
    if (k.key == key) return k.name;
  }
  return "";
}

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameAsciiIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The key whose name this is, or 0.
unsigned int KeyFromName(std::string_view name) {
  if (name.size() == 1) {
    // Letters are read in either case, because the virtual-key code is the upper-case letter: "g"
    // becomes 'G' = 0x47.
    char c = UpperAscii(name[0]);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<unsigned char>(c);
  }
  // "F13" gives 13, then 0x70 + 12 = 0x7C. "F25" is over 24 and gives 0. "F05" fails the
  // first-digit test, and then the table, so it also gives 0.
  if (name.size() >= 2 && name.size() <= 3 && UpperAscii(name[0]) == 'F' && name[1] >= '1' &&
      name[1] <= '9') {
    unsigned int number = static_cast<unsigned int>(name[1] - '0');
    if (name.size() == 3) {
      if (name[2] < '0' || name[2] > '9') return 0;
      number = number * 10 + static_cast<unsigned int>(name[2] - '0');
    }
    return number <= kF24 - kF1 + 1 ? kF1 + number - 1 : 0;
  }
  // Compared ignoring case, so "pagedown" reads as 0x22.
  for (const KeyName& k : kKeyNames) {
    if (SameAsciiIgnoringCase(name, k.name)) return k.key;
  }
  return 0;
}

// Spellings of the modifiers that are read besides their own names.
unsigned int ModifierFromName(std::string_view name) {
  for (const KeyName& m : kModifierNames) {
    if (SameAsciiIgnoringCase(name, m.name)) return m.key;
  }
  // "Control" is read as Ctrl as well.
  return SameAsciiIgnoringCase(name, "Control") ? kModControl : 0;
}

}  // namespace

bool TypesACharacter(unsigned int key) {
  // The ranges 0xBA to 0xC0 and 0xDB to 0xDE are the mark keys of kKeyNames.
  return (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9') || key == 0x20 ||
         (key >= 0xBA && key <= 0xC0) || (key >= 0xDB && key <= 0xDE);
}

ReservedKey ReservedKeyOf(Hotkey key) {
  constexpr unsigned int kTab = 0x09, kEsc = 0x1B, kSpace = 0x20, kF4 = kF1 + 3;
  const bool alt = (key.modifiers & kModAlt) != 0;
  const bool control = (key.modifiers & kModControl) != 0;
  // Tested first, and only without Alt. Ctrl+Alt+Space falls through and counts as a system key by
  // the Alt+Space case.
  if (key.key == kSpace && control && !alt) return ReservedKey::kInputMethod;
  // Alt+F4 is a system key only without Ctrl. Esc is one with any modifier at all.
  const bool system = (key.key == kF4 && alt && !control) || (key.key == kTab && alt) ||
                      (key.key == kEsc && key.modifiers != 0) || (key.key == kSpace && alt);
  return system ? ReservedKey::kSystem : ReservedKey::kNone;
}

bool IsChoosableHotkey(Hotkey key) {
  if (key.key == 0 || key.key > 0xFF || KeyNameOf(key.key).empty()) return false;
  if (ReservedKeyOf(key) != ReservedKey::kNone) return false;
  if ((key.modifiers & ~(kModAlt | kModControl | kModShift)) != 0) return false;
  if (key.modifiers == kModShift && TypesACharacter(key.key)) return false;
  // With no modifiers, only F1 to F24 pass: plain F5 is choosable, plain G is not.
  return key.modifiers != 0 || (key.key >= kF1 && key.key <= kF24);
}

Text HotkeyName(Hotkey key) {
  if (!IsChoosableHotkey(key)) return "";
  Text name;
  for (const KeyName& m : kModifierNames) {
    if (key.modifiers & m.key) name = ConcatTexts(name, m.name, "+");
  }
  return ConcatTexts(name, KeyNameOf(key.key));
}

bool HotkeyFromName(std::string_view name, Hotkey* key) {
  name = TrimSpaces(name);
  if (name.empty()) {
    *key = Hotkey{};
    return true;
  }
  Hotkey read;
  // Modifiers are the parts before the last '+' that is followed by a key name: "Num+" and
  // "Ctrl+Num+" end in a '+' of their own.
  for (;;) {
    std::size_t plus = name.find('+');
    if (plus == std::string_view::npos || plus + 1 == name.size()) break;
    unsigned int modifier = ModifierFromName(TrimSpaces(name.substr(0, plus)));
    // A part that is no modifier stops the loop. The rest, such as "X+G", then goes whole to
    // KeyFromName and fails.
    if (modifier == 0) break;
    if (read.modifiers & modifier) return false;  // "Ctrl+Ctrl+G"
    read.modifiers |= modifier;
    name = TrimSpaces(name.substr(plus + 1));
  }
  read.key = KeyFromName(name);
  // On every failure path *key is left as it was.
  if (!IsChoosableHotkey(read)) return false;
  *key = read;
  return true;
}

Text HotkeyTip(Hotkey key, bool registered) {
  if (key.IsNone()) return "无快捷键，右键单击设置";
  Text tip = ConcatTexts("快捷键 ", HotkeyName(key));
  if (!registered) tip = ConcatTexts(tip, " 已被其它程序占用");
  return ConcatTexts(tip, "，右键单击更改");
}

ByteArray ToneWave(std::int32_t frequencyHz, std::int32_t durationMs) {
  // Frequency is clamped to at most half the sample rate, and duration to 0 to 2000 ms. So 22050 *
  // durationMs fits in int32, and there are at most 44100 samples.
  frequencyHz = std::clamp(frequencyHz, 1, kSampleRate / 2);
  durationMs = std::clamp(durationMs, 0, 2000);
  // Example: 70 ms gives 22050 * 70 / 1000 = 1543 samples.
  const std::uint32_t sampleCount = static_cast<std::uint32_t>(kSampleRate * durationMs / 1000);
  ByteArray wave;
  wave.reserve(44 + sampleCount);
  PutTag(wave, "RIFF");
  // The RIFF size counts the 36 header bytes that follow this field, plus the data.
  PutLittleEndian(wave, 36 + sampleCount, 4);
  PutTag(wave, "WAVE");
  PutTag(wave, "fmt ");
  PutLittleEndian(wave, 16, 4);           // the format block's length
  PutLittleEndian(wave, 1, 2);            // PCM
  PutLittleEndian(wave, 1, 2);            // mono
  PutLittleEndian(wave, kSampleRate, 4);  // samples per second
  PutLittleEndian(wave, kSampleRate, 4);  // bytes per second
  PutLittleEndian(wave, 1, 2);            // bytes per sample
  PutLittleEndian(wave, 8, 2);            // bits per sample
  PutTag(wave, "data");
  PutLittleEndian(wave, sampleCount, 4);
  // Integer division: 1320 Hz gives 22050 / 1320 / 2 = 8 samples per half period, and 660 Hz gives
  // 16.
  const std::uint32_t halfPeriod = std::max<std::uint32_t>(1, kSampleRate / frequencyHz / 2);
  // Normally 110 samples (5 ms). It is capped at half the samples so the fade in and fade out
  // cannot overlap. For 0 or 1 samples it is 0, and no division by it happens.
  const std::uint32_t fade = std::min<std::uint32_t>(sampleCount / 2, kSampleRate / 200);
  for (std::uint32_t i = 0; i < sampleCount; ++i) {
    std::uint32_t edge = std::min(i, sampleCount - 1 - i);
    // Linear ramp by distance from the nearer end: edge 55 of a 110-sample fade gives amplitude
    // 20.
    std::uint32_t amplitude = edge < fade ? 40 * edge / fade : 40;
    bool high = (i / halfPeriod) % 2 == 0;
    // Unsigned 8-bit PCM is centred on 128, so full-amplitude samples alternate between 168 and
    // 88.
    wave.push_back(static_cast<std::uint8_t>(high ? 128 + amplitude : 128 - amplitude));
  }
  return wave;
}

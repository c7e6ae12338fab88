// The settings file on any bytes (it comes from outside the program): no out-of-bounds read
// (ASan), the keys it gives are always usable ones, and what the program writes for them
// reads back the same. Each line's value on its own is a key name, checked the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui/settings.h"

namespace {

bool Usable(Hotkey key) {
  return key.IsNone() || IsChoosableHotkey(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const HotkeySettings read = HotkeySettingsFromFile(bytes);
  if (!Usable(read.task) || !Usable(read.level)) std::abort();
  if (!read.task.IsNone() && read.task == read.level) std::abort();  // one key for two locks
  const HotkeySettings back = HotkeySettingsFromFile(HotkeySettingsFile(read));
  if (back.task != read.task || back.level != read.level) std::abort();

  Hotkey key{99, 99};
  if (HotkeyFromName(bytes, &key)) {
    if (!Usable(key)) std::abort();
    Hotkey again;
    if (!HotkeyFromName(HotkeyName(key), &again) || again != key) std::abort();
  } else if (key != Hotkey{99, 99}) {
    std::abort();  // a failed read leaves the key as it was
  }
  return 0;
}

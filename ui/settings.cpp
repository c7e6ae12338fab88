/*
 * Reads and writes the settings file's lock lines. HotkeySettingsFromFile splits the bytes on LF
 * and gives each line to TakeLine once per lock; only the first line that names a lock is used. It
 * then settles a key that both locks claim. HotkeySettingsFile writes both names back.
 */
#include "ui/settings.h"

namespace {

constexpr std::string_view kTaskLine = "TaskLock";
constexpr std::string_view kLevelLine = "LevelLock";

// A trailing CR is dropped too, since lines are split on LF alone and the written file ends them
// with CR LF.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// An ASCII-only, case-insensitive compare, so "tasklock" names the task lock; bytes outside a to z
// must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// One lock's key as the file gives it.
struct FileKey {
  bool named = false;  // the lock's first line was met
  bool read = false;   // and its key read
  Hotkey key;
};

void TakeLine(std::string_view line, std::string_view name, FileKey& out) {
  std::size_t equals = line.find('=');
  // Once a lock is named, later lines for it are passed over even if its key failed to read, so
  // that lock keeps its default.
  if (equals == std::string_view::npos || out.named) return;
  if (!SameName(Trimmed(line.substr(0, equals)), name)) return;
  out.named = true;
  out.read = HotkeyFromName(Trimmed(line.substr(equals + 1)), &out.key);
}

}  // namespace

HotkeySettings HotkeySettingsFromFile(std::string_view fileBytes) {
  if (fileBytes.size() > kLargestSettingsFile)
    fileBytes = fileBytes.substr(0, kLargestSettingsFile);
  // A byte-order mark, as an editor may put before the first line.
  if (fileBytes.substr(0, 3) == "\xEF\xBB\xBF") fileBytes.remove_prefix(3);
  FileKey task, level;
  while (!fileBytes.empty()) {
    std::size_t end = fileBytes.find('\n');
    std::string_view line = fileBytes.substr(0, end);
    // A last line without LF makes end npos, which consumes the rest and ends the loop.
    fileBytes.remove_prefix(end == std::string_view::npos ? fileBytes.size() : end + 1);
    TakeLine(line, kTaskLine, task);
    TakeLine(line, kLevelLine, level);
  }
  HotkeySettings settings;
  if (task.read) settings.task = task.key;
  if (level.read) settings.level = level.key;
  // Both locks may have no key; only a real shared key is settled below.
  if (settings.task.IsNone() || settings.task != settings.level) return settings;
  // The level key came from the file, and it equals the task lock's default.
  if (level.read && !task.read) {
    settings.task = Hotkey{};  // the player gave the task lock's default to the level lock
  } else {
    // Both keys came from the file as the same key K, so the level lock falls back to its default,
    // or to none when K is that default.
    settings.level = settings.task == kDefaultLevelHotkey ? Hotkey{} : kDefaultLevelHotkey;
  }
  return settings;
}

Text HotkeySettingsFile(const HotkeySettings& settings) {
  return ConcatTexts(kTaskLine, "=", HotkeyName(settings.task), "\r\n", kLevelLine, "=",
                     HotkeyName(settings.level), "\r\n");
}

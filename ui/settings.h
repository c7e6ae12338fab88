// The settings file's text: one line per lock in plain ASCII, "TaskLock=Ctrl+F1" and
// "LevelLock=Ctrl+F2". It comes from outside the program, so every byte of it is suspect:
// what does not read keeps its default, and the rest is kept.
#pragma once

#include <string_view>

#include "text/text.h"
#include "ui/hotkeys.h"

struct HotkeySettings {
  Hotkey task = kDefaultTaskHotkey;
  Hotkey level = kDefaultLevelHotkey;
};

// The files this program writes are a few dozen bytes; reading stops here.
constexpr std::size_t kLargestSettingsFile = 64 * 1024;

// The keys a settings file gives. A lock whose line is missing or does not read (an unknown
// key, a key that may not be chosen) keeps its default; the first line naming a lock decides;
// other lines are passed over. A lock may not take the other's key: a key named in the file
// wins over a default, and where the file names one key twice the level lock keeps its
// default, or has none when that is the task lock's key too.
HotkeySettings HotkeySettingsFromFile(std::string_view fileBytes);

// The whole file for these keys ("TaskLock=" for a lock without a key), lines ending in CR LF.
Text HotkeySettingsFile(const HotkeySettings& settings);

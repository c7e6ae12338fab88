// The settings file on disc: %APPDATA%\PlinthwoodX5\settings.ini, the player's own folder,
// since the program's folder may be read-only (a disc, Program Files).
#pragma once

#include <string>

#include "ui/settings.h"

// The file's full path; empty when APPDATA is not set to a full path.
std::wstring SettingsFilePath();

// The keys the file gives; the defaults when it is missing or cannot be read. The file is
// only read, whatever it holds.
HotkeySettings ReadHotkeySettings();

// Writes the file whole: a new file beside it, then moved over the old one in one step, so
// that a failure at any point leaves the old file as it was. False when it could not be saved.
bool WriteHotkeySettings(const HotkeySettings& settings);

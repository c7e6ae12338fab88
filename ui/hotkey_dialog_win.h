// The locks' keys as the player chooses them: registered for the main window, and changed
// in a small modal dialog that a right click on a lock's box opens.
#pragma once

#include <windows.h>

#include "ui/hotkeys.h"
#include "ui/main_window_win.h"

// Registers the key for the window under this identifier (a held key toggles once); false
// for no key or a key that another program holds.
bool RegisterLockHotkey(HWND window, int hotkeyId, Hotkey key);

// The lock's box's tooltip names `key` as it is now; nothing while the tooltip is not made
// (it is made later from the keys as they are then).
void UpdateLockTip(MainWindow& main, HWND box, Hotkey key, bool registered);

// A right click on one of the locks' boxes: "设置快捷键" names the lock and its key and waits
// for a key, as long as it stays in front. Returns when the dialog is closed, with the lock's
// key, its registration, the settings file and the box's tooltip brought up to date.
void OnLockBoxRightClicked(MainWindow& main, HWND box);

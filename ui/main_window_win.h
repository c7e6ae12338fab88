// The trainer's main window "PlinthwoodX5 v1.2": game detection (looked for until found,
// followed to its end), the resource editor and the two time locks. Its state lives in one
// MainWindow bound to the window at WM_NCCREATE.
#pragma once

#include <windows.h>

#include <cstdint>

#include "text/text.h"
#include "ui/hotkeys.h"

struct MainWindow {
  HWND window = nullptr;
  // The DPI its layout is made for (window_scale_win.h).
  int dpi = 96;
  HWND 任务时间_选择框 = nullptr;
  HWND 关卡时间_选择框 = nullptr;
  HWND 编辑框1 = nullptr;
  HWND 编辑框2 = nullptr;
  HWND 编辑框3 = nullptr;
  HWND 标签5 = nullptr;
  COLORREF statusColour = 0;
  // The status's tooltip, empty for none: the remedy for a game that may not be opened, or
  // why the level lock's last change did not happen.
  Text statusTip;
  // 时钟1's period in milliseconds; 0: stopped.
  UINT timerPeriod = 0;
  // The locks' keys, as the player chose them, and whether they are ours (another program
  // may hold them).
  Hotkey taskKey = kDefaultTaskHotkey;
  Hotkey levelKey = kDefaultLevelHotkey;
  bool taskKeyRegistered = false;
  bool levelKeyRegistered = false;
  // The boxes' tooltips, made when the mouse first comes over the window.
  HWND tooltip = nullptr;
  bool tooltipTried = false;
};

// The locks' hotkeys' identifiers for RegisterHotKey.
constexpr int kTaskHotkey = 1;
constexpr int kLevelHotkey = 2;

// Registers the class, creates the window centred on the screen and shows it.
HWND CreateMainWindow();

void OnMainWindowCreated(MainWindow& main);
void OnHiddenButtonClicked(MainWindow& main);
void OnReadValuesClicked(MainWindow& main);
void OnSaveValuesClicked(MainWindow& main);
void OnTimerTick(MainWindow& main);
void OnTaskTimeClicked(MainWindow& main);
void OnLevelTimeClicked(MainWindow& main);
// The locks' keys, from any window: toggle their box as a click on it would.
void OnHotkeyPressed(MainWindow& main, int hotkeyId);

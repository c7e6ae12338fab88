// Drives real programs as a user would: starts them, finds their windows by caption and
// their controls by place, clicks and types with real input, reads texts and screen pixels,
// and asks the stand-in game for its values over its pipe.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// A build path (a Unix path under Wine, or a Windows path) as Windows sees it.
std::wstring WindowsPath(const std::string& path);

// A started program; ends it (if still running) when dropped.
class ChildProcess {
 public:
  // exePath is the build's path (a Unix path under Wine); arguments follow it on the command
  // line.
  explicit ChildProcess(const std::string& exePath, const std::wstring& arguments = L"");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return info_.hProcess != nullptr; }
  DWORD Id() const { return info_.dwProcessId; }
  HANDLE Handle() const { return info_.hProcess; }
  bool Running() const;
  // Waits for the process to end; returns its exit code, or STILL_ACTIVE after waitMs.
  DWORD WaitForExit(DWORD waitMs = 60000);
  void Kill();

 private:
  PROCESS_INFORMATION info_{};
};

// Waits until the condition holds, looking every 20 ms; false after waitMs. The limit only
// keeps a broken run from hanging.
template <class Condition>
bool WaitUntil(Condition condition, DWORD waitMs = 60000) {
  DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    if (GetTickCount() - start > waitMs) return false;
    Sleep(20);
  }
}

// The visible top-level window of the process with this caption, waited for.
HWND WaitForTopWindow(DWORD processId, const std::wstring& caption, DWORD waitMs = 120000);

// The child control whose top-left corner lies at (x, y) of the parent's client area.
HWND ControlAt(HWND parent, int x, int y);
RECT ClientRectOf(HWND control);  // in its parent's client coordinates

std::wstring TextOf(HWND window);
std::wstring ClassOf(HWND window);
void Click(HWND button);  // BM_CLICK: returns after the program has handled the click
bool IsChecked(HWND checkBox);

// Real input through the window system.
void BringToFront(HWND window);
void MouseClick(HWND control);                          // a left click in the middle of the control
bool WaitForFocus(HWND control, DWORD waitMs = 10000);  // until its thread has it focused
// Clicks the control until it has the focus: then every input sent before has been taken.
bool ClickToFocus(HWND control);
void TypeText(const std::wstring& text);
void PressKey(WORD virtualKey, bool withControl = false);
void PutOnClipboard(const std::wstring& text);
// Input through the X server, as a real keyboard and mouse give it (xdotool, started as a
// Unix program): the focused window gets it, and global hotkeys see it.
// Starts a Unix program (a command line whose program is a path on Wine's drive Z:). Wine
// starts it as a Unix process, whose end cannot be waited for: callers wait for what it does.
void RunUnixProgram(const std::wstring& command);
void XKeys(const std::string& keys);  // e.g. "ctrl+F1"
void XMouseOver(HWND control);        // the pointer from the corner to the control's middle
void XRightClick(HWND control);       // a right click in the control's middle

// The visible tooltip window of the process, or null.
HWND VisibleTooltipOf(DWORD processId);

// Whether the system hands the identifier of an ended process to a new thread or process.
// Wine puts freed identifiers at the end of a queue and hands them out again once 256 are
// free: creating and ending threads until one comes back a second time goes round the whole
// queue, so a free identifier is met on the way. A process that still has an open handle
// keeps its identifier, on Windows and Wine alike.
bool IdentifierHandedOutAgain(DWORD id);

// Counts the screen pixels inside the control drawn in this pure colour or a blend of it
// with a grey (the colour's strong channels stand out by at least 60).
int CountPixelsOfColour(HWND control, COLORREF colour);

// The stand-in game's answer: counters, timers and the six bytes at its code site.
struct GameValues {
  bool ok = false;
  std::int32_t gold = 0, spirits = 0, stones = 0, task = 0, level = 0;
  std::string code;  // "01 05 04 88 6D 00"
};
GameValues AskGame(DWORD gameProcessId, const std::string& request);

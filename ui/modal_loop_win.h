// A window run modally by the thread that made it, as a task-modal message box is: the
// thread's other windows take no input until it ends, and the one that was active is active
// again afterwards. The Other window and the key dialog both run this way.
#pragma once

#include <windows.h>

#include <vector>

class ModalLoop {
 public:
  // Disables the thread's visible, enabled windows but `window`.
  explicit ModalLoop(HWND window);
  // Ends the loop (see End) and destroys the window if it is still there.
  ~ModalLoop();
  ModalLoop(const ModalLoop&) = delete;
  ModalLoop& operator=(const ModalLoop&) = delete;

  // Shows and activates the window, then dispatches the thread's messages until End() or the
  // window is destroyed; the end of the program (WM_QUIT) is posted again for the thread's own
  // loop and ends this one. dialogKeys: Tab, Enter and Esc move between the window's controls
  // as in a dialog box. `take`, when given, sees every message first; true: it took it.
  void Run(bool dialogKeys, bool (*take)(const MSG& message, void* context) = nullptr,
           void* context = nullptr);

  // The window's part is over: the windows it disabled are enabled at once, so that the
  // activation falls back on them when it goes, and Run returns.
  void End();
  bool Ended() const { return ended_; }

 private:
  static BOOL CALLBACK DisableOne(HWND window, LPARAM self);

  HWND window_;
  HWND wasActive_;
  std::vector<HWND> disabled_;
  bool ended_ = false;
  bool activeAtEnd_ = false;
};

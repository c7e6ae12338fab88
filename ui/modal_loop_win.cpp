#include "ui/modal_loop_win.h"

#include "text/win/worker.h"

ModalLoop::ModalLoop(HWND window) : window_(window), wasActive_(GetActiveWindow()) {
  EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(this));
}

BOOL CALLBACK ModalLoop::DisableOne(HWND window, LPARAM self) {
  auto* loop = reinterpret_cast<ModalLoop*>(self);
  if (window != loop->window_ && IsWindowVisible(window) && IsWindowEnabled(window)) {
    EnableWindow(window, FALSE);
    loop->disabled_.push_back(window);
  }
  return TRUE;
}

ModalLoop::~ModalLoop() {
  End();
  if (IsWindow(window_)) DestroyWindow(window_);
  // Only a window that ended in front hands the activation back: one that lost it to another
  // program leaves that program in front.
  if (activeAtEnd_ && IsWindow(wasActive_)) SetActiveWindow(wasActive_);
}

void ModalLoop::End() {
  if (ended_) return;
  ended_ = true;
  activeAtEnd_ = GetForegroundWindow() == window_;
  // Run may be waiting in GetMessage, which returns for posted messages only, and End comes
  // from a sent one as often (WM_ACTIVATE, a WM_CLOSE sent by another thread). To the thread:
  // a message posted to a window that is destroyed meanwhile is dropped.
  PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
  for (HWND window : disabled_) {
    if (IsWindow(window)) EnableWindow(window, TRUE);
  }
  disabled_.clear();
}

void ModalLoop::Run(bool dialogKeys, bool (*take)(const MSG&, void*), void* context) {
  ShowWindow(window_, SW_SHOWNORMAL);
  SetForegroundWindow(window_);
  UpdateWindow(window_);
  MSG message;
  while (!ended_ && IsWindow(window_)) {
    const BOOL got = GetMessageWatching(&message);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (take != nullptr && take(message, context)) continue;
    if (dialogKeys && IsDialogMessageW(window_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

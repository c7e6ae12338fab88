#include "text/win/worker.h"

#include <algorithm>

Deadline Deadline::In(std::uint32_t limitMs) {
  Deadline deadline;
  deadline.never_ = false;
  deadline.end_ = GetTickCount64() + limitMs;
  return deadline;
}

DWORD Deadline::LeftMs() const {
  if (never_) return INFINITE;
  const ULONGLONG now = GetTickCount64();
  if (now >= end_) return 0;
  const ULONGLONG left = end_ - now;
  return left < INFINITE ? static_cast<DWORD>(left) : INFINITE - 1;
}

namespace {
struct Watch {
  HANDLE handle = nullptr;
  HWND window = nullptr;
  UINT message = 0;
  DWORD thread = 0;
};
Watch g_watch;  // touched by its own thread only (the check of thread comes first)

// The watched handle, when the calling thread is the one that watches it.
HANDLE WatchedHere() {
  return g_watch.handle != nullptr && g_watch.thread == GetCurrentThreadId() ? g_watch.handle
                                                                             : nullptr;
}

// The watched handle was signalled (or can no longer be waited on): its one message.
void FireWatch() {
  const Watch fired = g_watch;
  g_watch = Watch{};
  PostMessageW(fired.window, fired.message, 0, 0);
}
}  // namespace

void WatchHandle(HANDLE handle, HWND window, UINT message) {
  g_watch = Watch{handle, window, message, GetCurrentThreadId()};
}

void UnwatchHandle(HANDLE handle) {
  if (g_watch.handle == handle && g_watch.thread == GetCurrentThreadId()) g_watch = Watch{};
}

void WaitForMessageWatching(DWORD timeoutMs) {
  HANDLE watched = WatchedHere();
  const DWORD count = watched != nullptr ? 1 : 0;
  const DWORD woke =
      MsgWaitForMultipleObjectsEx(count, &watched, timeoutMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  if (count == 1 && (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED)) FireWatch();
}

BOOL GetMessageWatching(MSG* message) {
  while (!PeekMessageW(message, nullptr, 0, 0, PM_REMOVE)) WaitForMessageWatching(INFINITE);
  return message->message == WM_QUIT ? 0 : 1;
}

WaitOutcome WaitServingMessages(const HANDLE* handles, DWORD count, const Deadline& deadline,
                                DWORD wakeMask, DWORD* index) {
  // The thread's watched handle waits beside the caller's handles, after them.
  HANDLE all[MAXIMUM_WAIT_OBJECTS];
  if (count >= MAXIMUM_WAIT_OBJECTS) return WaitOutcome::kFailed;
  std::copy(handles, handles + count, all);
  for (;;) {
    HANDLE watched = WatchedHere();
    if (watched != nullptr) all[count] = watched;
    const DWORD waited = count + (watched != nullptr ? 1 : 0);
    // Messages already in the queue count too, not only those that arrive during the wait.
    const DWORD woke =
        MsgWaitForMultipleObjectsEx(waited, all, deadline.LeftMs(), wakeMask, MWMO_INPUTAVAILABLE);
    if (watched != nullptr && woke == WAIT_OBJECT_0 + count) {
      FireWatch();
      continue;
    }
    if (woke < WAIT_OBJECT_0 + count) {
      if (index != nullptr) *index = woke - WAIT_OBJECT_0;
      return WaitOutcome::kSignaled;
    }
    if (woke == WAIT_TIMEOUT) return WaitOutcome::kTimedOut;
    if (woke != WAIT_OBJECT_0 + waited) return WaitOutcome::kFailed;
    if (wakeMask == kWakeSentOnly) {
      // Peeking delivers the sent messages; posted ones stay for the message loop.
      MSG message;
      PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    } else if (DispatchWaitingMessages()) {
      return WaitOutcome::kQuit;
    }
    if (deadline.Passed()) return WaitOutcome::kTimedOut;
  }
}

#include "text/win/worker.h"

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

WaitOutcome WaitServingMessages(const HANDLE* handles, DWORD count, const Deadline& deadline,
                                DWORD wakeMask, DWORD* index) {
  for (;;) {
    // Messages already in the queue count too, not only those that arrive during the wait.
    const DWORD woke = MsgWaitForMultipleObjectsEx(count, handles, deadline.LeftMs(), wakeMask,
                                                   MWMO_INPUTAVAILABLE);
    if (woke < WAIT_OBJECT_0 + count) {
      if (index != nullptr) *index = woke - WAIT_OBJECT_0;
      return WaitOutcome::kSignaled;
    }
    if (woke == WAIT_TIMEOUT) return WaitOutcome::kTimedOut;
    if (woke != WAIT_OBJECT_0 + count) return WaitOutcome::kFailed;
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

// Waiting, deadlines, worker threads and locks: the one form of each that the program uses.
// A window's thread that waits for a worker keeps serving its messages here, so its windows
// paint and its timers tick; nothing else in the program calls MsgWaitForMultipleObjects or
// CreateThread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "text/win/win.h"

// A moment on GetTickCount64's clock, or never. Copied freely; the time left counts down.
class Deadline {
 public:
  // Never.
  Deadline() = default;
  // limitMs from now.
  static Deadline In(std::uint32_t limitMs);
  static Deadline Never() { return Deadline(); }

  bool IsNever() const { return never_; }
  // Milliseconds left: 0 once passed, INFINITE for never, below INFINITE otherwise.
  DWORD LeftMs() const;
  bool Passed() const { return LeftMs() == 0; }

 private:
  bool never_ = true;
  ULONGLONG end_ = 0;
};

// Wake masks of WaitServingMessages.
// Every message: the waiting thread's windows stay fully alive.
constexpr DWORD kWakeAllMessages = QS_ALLINPUT;
// Every message but those sent from other threads (QS_ALLINPUT without QS_SENDMESSAGE):
// the page request's wait as it was first designed.
constexpr DWORD kWakeAllButSent = 0x04BF;
// Only messages sent from other threads: the end of the program, which must not run window
// handlers but must answer a worker that reports to one of its windows and waits for that.
constexpr DWORD kWakeSentOnly = QS_SENDMESSAGE;

enum class WaitOutcome {
  kSignaled,  // the handle (or handles[index]) was signalled
  kTimedOut,  // the deadline passed
  kQuit,      // WM_QUIT was seen (and posted again for the thread's message loop)
  kFailed,    // the wait itself failed (a bad handle)
};

// Waits for one of `count` handles until the deadline, serving the messages that wakeMask
// names meanwhile (sent messages only with kWakeSentOnly; otherwise every waiting message is
// dispatched, and WM_QUIT ends the wait). On kSignaled, *index (if given) says which handle.
WaitOutcome WaitServingMessages(const HANDLE* handles, DWORD count, const Deadline& deadline,
                                DWORD wakeMask, DWORD* index = nullptr);
inline WaitOutcome WaitServingMessages(HANDLE handle, const Deadline& deadline, DWORD wakeMask) {
  return WaitServingMessages(&handle, 1, deadline, wakeMask);
}

// A handle that the thread's message loops watch besides their messages, so that its signal
// is seen at once with no thread and no polling: once it is signalled, `message` is posted to
// `window` (once) and the watch ends. One watch in the program, on the thread that set it (the
// GUI thread); every wait of that thread that serves messages sees it (GetMessageWatching,
// WaitForMessageWatching, WaitServingMessages). A new watch replaces the old one.
void WatchHandle(HANDLE handle, HWND window, UINT message);
// Ends the watch of handle, if it is the one watched: before the handle is closed.
void UnwatchHandle(HANDLE handle);
// Waits until a message is in the thread's queue, or timeoutMs (INFINITE: none) has passed,
// posting the watched handle's message when it is signalled meanwhile.
void WaitForMessageWatching(DWORD timeoutMs);
// GetMessageW that sees the watched handle meanwhile: 0 for WM_QUIT, else 1.
BOOL GetMessageWatching(MSG* message);

namespace worker_detail {
template <class Work>
DWORD WINAPI Run(LPVOID parameter) {
  std::unique_ptr<Work> work(static_cast<Work*>(parameter));
  (*work)();
  return 0;
}
}  // namespace worker_detail

// Runs work() on a thread of its own. The work owns what it captures (share a record with
// std::shared_ptr when the caller may stop waiting before the worker ends). The result is
// the thread's handle, null when no thread could start (the work is then destroyed unrun).
template <class Work>
UniqueHandle StartWorker(Work work, DWORD* threadId = nullptr) {
  auto* owned = new Work(std::move(work));
  UniqueHandle thread(CreateThread(nullptr, 0, worker_detail::Run<Work>, owned, 0, threadId));
  if (!thread) delete owned;
  return thread;
}

// A lock that costs nothing to make (a slim reader/writer lock, taken exclusively). Not
// recursive.
class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void Acquire() { AcquireSRWLockExclusive(&lock_); }
  void Release() { ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

// Holds a Lock for its scope.
class LockHold {
 public:
  explicit LockHold(Lock& lock) : lock_(lock) { lock_.Acquire(); }
  ~LockHold() { lock_.Release(); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  Lock& lock_;
};

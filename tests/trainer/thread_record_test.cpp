// The level lock in a build whose recording of a game thread fails once one thread is
// suspended: every thread of the game runs on afterwards, and its code is unchanged.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include "gameproc/gameproc.h"
#include "tests/trainer/driver.h"
#include "text/win/win.h"

namespace {

// How many threads of the process stand suspended: each is suspended once more to learn its
// count, and let go again.
int SuspendedThreadsOf(DWORD processId, int* threadCount) {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  int suspended = 0;
  *threadCount = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot.Get(), &entry); more;
       more = Thread32Next(snapshot.Get(), &entry)) {
    if (entry.th32OwnerProcessID != processId) continue;
    UniqueHandle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
    if (!thread) continue;
    ++*threadCount;
    const DWORD before = SuspendThread(thread.Get());
    if (before != static_cast<DWORD>(-1)) {
      ResumeThread(thread.Get());
      if (before > 0) ++suspended;
    }
  }
  return suspended;
}

TEST(ThreadRecord, AFailureToRecordAThreadLeavesNoneSuspended) {
  ChildProcess game(GAME_EXE);
  ASSERT_TRUE(game.Started());
  ASSERT_NE(WaitForTopWindow(game.Id(), L"Quernhall"), nullptr);
  const GameValues before = AskGame(game.Id(), "pause");
  ASSERT_TRUE(before.ok);
  ASSERT_EQ(LookForGame(), GameLook::kKnownBuild);

  EXPECT_EQ(SetLevelLock(true), CodeChange::kThreadsRunning);
  int threads = 0;
  EXPECT_EQ(SuspendedThreadsOf(game.Id(), &threads), 0);
  EXPECT_GE(threads, 2);  // so that one was suspended before the record failed
  // Its threads answer, and its own code runs the level timer on.
  const GameValues after = AskGame(game.Id(), "tick");
  ASSERT_TRUE(after.ok);
  EXPECT_EQ(after.code, "01 05 04 88 6D 00");
  EXPECT_EQ(after.level, before.level + 1);
  ReleaseGameProcess();
}

}  // namespace

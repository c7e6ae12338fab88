// The product's runtime pieces: function-local statics initialised once while threads race
// for them, and a heap that cannot give a block ending the program with the fatal report.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "text/text.h"
#include "text/win/worker.h"

namespace {

std::atomic<int> g_slowRuns{0};
std::atomic<int> g_innerRuns{0};

// Slow enough that the other threads arrive while the first one initialises.
int SlowValue() {
  static const int value = [] {
    ++g_slowRuns;
    Sleep(200);
    return 42;
  }();
  return value;
}

int InnerValue() {
  static const int value = [] {
    ++g_innerRuns;
    Sleep(50);
    return 5;
  }();
  return value;
}

// An initialiser that needs another static on its way: no lock may be held across it.
int OuterValue() {
  static const int value = InnerValue() + 1;
  return value;
}

// Runs `call` on eight threads released together; returns what each saw. The threads are
// the program's own kind (StartWorker), so that the test links no more of the runtime than
// the program does. No time limit: the threads use this frame, and a guard that deadlocks
// shows as the test's time-out.
template <typename Call>
std::vector<int> RaceOn(Call call) {
  constexpr int kThreads = 8;
  std::vector<int> seen(kThreads, -1);
  UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::vector<UniqueHandle> threads;
  std::vector<HANDLE> handles;
  for (int i = 0; i < kThreads; ++i) {
    UniqueHandle thread = StartWorker([&, i] {
      WaitForSingleObject(go.Get(), INFINITE);
      seen[i] = call();
    });
    if (!thread) break;
    handles.push_back(thread.Get());
    threads.push_back(std::move(thread));
  }
  EXPECT_EQ(handles.size(), static_cast<std::size_t>(kThreads));
  SetEvent(go.Get());
  if (!handles.empty()) {
    WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, INFINITE);
  }
  return seen;
}

TEST(FunctionStatics, RacingThreadsRunTheInitialiserOnceAndAllSeeItsValue) {
  for (int value : RaceOn(SlowValue)) EXPECT_EQ(value, 42);
  EXPECT_EQ(g_slowRuns.load(), 1);
  EXPECT_EQ(SlowValue(), 42);
  EXPECT_EQ(g_slowRuns.load(), 1);
}

TEST(FunctionStatics, AnInitialiserMayInitialiseAnotherStatic) {
  std::atomic<int> outerFirst{0};
  const std::vector<int> seen = RaceOn([&] {
    // Half the threads start at the inner static, so both guards are contended.
    if (outerFirst++ % 2) return InnerValue() + 1;
    return OuterValue();
  });
  for (int value : seen) EXPECT_EQ(value, 6);
  EXPECT_EQ(g_innerRuns.load(), 1);
}

// The box text as hex digits on standard error: GBK bytes are no use in a regular expression.
void ReportAsHex(const Text& boxText) {
  for (unsigned char byte : boxText) std::fprintf(stderr, "%02X", byte);
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
}

TEST(HeapDeathTest, AnAllocationTheHeapCannotGiveEndsWithTheFatalReport) {
  const std::size_t size = static_cast<std::size_t>(-1) / 2;
  Text expected;
  for (unsigned char byte : FatalErrorText(0, "分配 " + std::to_string(size) + " 字节内存失败!")) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    expected += hex;
  }
  EXPECT_EXIT(
      {
        SetFatalReporter(&ReportAsHex);
        void* volatile block = ::operator new(size);
        static_cast<void>(block);
      },
      testing::ExitedWithCode(-1), expected);
}

}  // namespace

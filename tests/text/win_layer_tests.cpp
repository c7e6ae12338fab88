// The thin Win32 layer: the one handle owner, the by-name binder, the message pump and the
// waits for workers.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <vector>

#include "text/win/win.h"
#include "text/win/worker.h"

namespace {

std::vector<int> g_closed;  // what the counting closer was given, in order

void CloseCounted(int handle) {
  g_closed.push_back(handle);
}
using CountedHandle = Unique<int, CloseCounted>;

// A kernel handle is still open when the system can tell its flags.
bool IsOpen(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != FALSE;
}

TEST(Unique, ClosesEachHandleOnceWhateverWayItLeaves) {
  struct Case {
    const char* what;
    void (*run)();
    std::vector<int> closed;
  };
  const Case cases[] = {
      {"end of scope", [] { CountedHandle h(7); }, {7}},
      {"none is never closed", [] { CountedHandle h; }, {}},
      {"reset closes the old one",
       [] {
         CountedHandle h(1);
         h.Reset(2);
       },
       {1, 2}},
      {"release hands it over",
       [] {
         CountedHandle h(3);
         EXPECT_EQ(h.Release(), 3);
       },
       {}},
      {"put closes the held one before it is overwritten",
       [] {
         CountedHandle h(4);
         *h.Put() = 5;
       },
       {4, 5}},
      {"move construction: the source no longer owns it",
       [] {
         CountedHandle a(6);
         CountedHandle b(std::move(a));
         EXPECT_FALSE(a);
         EXPECT_TRUE(b);
       },
       {6}},
      {"move assignment closes the target's own first",
       [] {
         CountedHandle a(8), b(9);
         b = std::move(a);
         EXPECT_EQ(g_closed, std::vector<int>{9});
       },
       {9, 8}},
      {"self move keeps it",
       [] {
         CountedHandle a(10);
         CountedHandle& same = a;
         a = std::move(same);
         EXPECT_EQ(a.Get(), 10);
       },
       {10}},
  };
  for (const Case& c : cases) {
    g_closed.clear();
    c.run();
    EXPECT_EQ(g_closed, c.closed) << c.what;
  }
}

TEST(UniqueHandle, NullAndInvalidMeanNoneARealHandleIsClosed) {
  EXPECT_FALSE(UniqueHandle());
  EXPECT_FALSE(UniqueHandle(INVALID_HANDLE_VALUE));  // CreateFile's failure, never closed
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  {
    UniqueHandle owner(event);
    EXPECT_TRUE(owner);
    EXPECT_TRUE(IsOpen(event));
  }
  EXPECT_FALSE(IsOpen(event));
}

TEST(UniqueRegistryKey, PutReceivesAnOpenedKey) {
  UniqueRegistryKey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_QUERY_VALUE, key.Put()),
            ERROR_SUCCESS);
  EXPECT_TRUE(key);
  DWORD subKeys = 0;
  EXPECT_EQ(RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
}

TEST(SystemFunction, BindsByNameOrGivesNull) {
  auto strToIntEx = SYSTEM_FUNCTION(L"shlwapi.dll", StrToIntExA);
  ASSERT_NE(strToIntEx, nullptr);
  int value = 0;
  EXPECT_TRUE(strToIntEx("0x1F", STIF_SUPPORT_HEX, &value));
  EXPECT_EQ(value, 31);
  EXPECT_EQ(SystemFunction<void (*)()>(L"shlwapi.dll", "NoSuchExport"), nullptr);
  EXPECT_EQ(SystemFunction<void (*)()>(L"no-such-library.dll", "StrToIntExA"), nullptr);
}

int g_delivered = 0;
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) ++g_delivered;
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(DispatchWaitingMessages, DeliversWhatIsWaitingAndReturns) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = CountingProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"WinLayerTestsCounting";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, windowClass.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  for (int i = 0; i < 3; ++i) PostMessageW(window, WM_APP, 0, 0);
  EXPECT_FALSE(DispatchWaitingMessages());
  EXPECT_EQ(g_delivered, 3);
  EXPECT_FALSE(DispatchWaitingMessages());  // nothing waits: returns at once
  EXPECT_EQ(g_delivered, 3);

  // The end of the program is seen, left for the message loop, and not dispatched twice.
  PostMessageW(window, WM_APP, 0, 0);
  PostQuitMessage(7);
  EXPECT_TRUE(DispatchWaitingMessages());
  EXPECT_EQ(g_delivered, 4);
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(message.wParam, 7u);
  EXPECT_FALSE(DispatchWaitingMessages());
  DestroyWindow(window);
}

// A window that counts what is posted and sent to it, on the calling thread.
HWND CountingWindow() {
  static const bool registered = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = CountingProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"WinLayerTestsCountingWait";
    return RegisterClassW(&windowClass) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, L"WinLayerTestsCountingWait", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

TEST(WaitServingMessages, EndsOnTheWorkerTheDeadlineOrTheQuitAndServesByMask) {
  HWND window = CountingWindow();
  ASSERT_NE(window, nullptr);
  g_delivered = 0;

  // A worker that sends to the waiting thread's window before it ends: a wait that serves
  // only sent messages answers it and sees the worker end.
  UniqueHandle worker = StartWorker([window] { SendMessageW(window, WM_APP, 0, 0); });
  ASSERT_TRUE(worker);
  PostMessageW(window, WM_APP, 0, 0);  // posted: left for the message loop
  EXPECT_EQ(WaitServingMessages(worker.Get(), Deadline::In(5000), kWakeSentOnly),
            WaitOutcome::kSignaled);
  EXPECT_EQ(g_delivered, 1);
  EXPECT_FALSE(DispatchWaitingMessages());
  EXPECT_EQ(g_delivered, 2);

  // The deadline, while posted messages are served.
  UniqueHandle never(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  PostMessageW(window, WM_APP, 0, 0);
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(WaitServingMessages(never.Get(), Deadline::In(200), kWakeAllMessages),
            WaitOutcome::kTimedOut);
  EXPECT_GE(GetTickCount64() - start, 150u);
  EXPECT_EQ(g_delivered, 3);

  // The end of the program ends a wait without deadline and stays for the message loop.
  PostQuitMessage(3);
  EXPECT_EQ(WaitServingMessages(never.Get(), Deadline::Never(), kWakeAllMessages),
            WaitOutcome::kQuit);
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));

  // Which of several handles was signalled.
  SetEvent(never.Get());
  HANDLE both[] = {worker.Get(), never.Get()};
  DWORD index = 9;
  EXPECT_EQ(WaitServingMessages(both, 2, Deadline::Never(), kWakeAllMessages, &index),
            WaitOutcome::kSignaled);
  EXPECT_EQ(index, 0u);
  DestroyWindow(window);
}

TEST(Deadline, CountsDownAndNeverIsInfinite) {
  EXPECT_EQ(Deadline::Never().LeftMs(), INFINITE);
  EXPECT_FALSE(Deadline::Never().Passed());
  EXPECT_TRUE(Deadline::In(0).Passed());
  const DWORD left = Deadline::In(60000).LeftMs();
  EXPECT_GT(left, 59000u);
  EXPECT_LE(left, 60000u);
}

}  // namespace

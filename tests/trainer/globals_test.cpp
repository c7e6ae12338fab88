// The global state: created in its order, released once in its order, and on the GUI thread
// when another thread asks for the end.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <thread>

#include "globals/globals.h"
#include "http/download_win.h"

namespace {

struct ReleaseSeen {
  int destroyCalls = 0;
  bool updateFieldsGone = false;
  bool versionGone = false;
  bool saveValuesKept = false;
  bool targetPathKept = false;
};
ReleaseSeen g_seen;

// Records, when the exit routine releases it, what the routine had released before.
class WatchingClient : public HTTP类 {
 public:
  void destroy() override {
    ++g_seen.destroyCalls;
    g_seen.updateFieldsGone = UpdateFields.Count() == 0;
    g_seen.versionGone = CurrentVersion.empty();
    g_seen.saveValuesKept = SaveValues.Count() == 10;
    g_seen.targetPathKept = !TargetPath.empty();
  }
};

TEST(Globals, AreCreatedAndReleasedOnceInTheirOrder) {
  CreateGlobals();
  ASSERT_EQ(UpdateFields.Count(), 10);
  for (const Text& field : UpdateFields.Items()) EXPECT_EQ(field, "");
  ASSERT_EQ(SaveValues.Count(), 10);
  for (std::int32_t value : SaveValues.Items()) EXPECT_EQ(value, 0);
  ASSERT_NE(HttpClient, nullptr);
  EXPECT_EQ(GameProcessId, 0);
  EXPECT_EQ(CurrentVersion, "");

  HttpClient = std::make_unique<WatchingClient>();
  CurrentVersion = "V1.2";
  TargetPath = "C:\\Quernhall\\PlinthwoodX5.exe";
  ReleaseGlobals();
  ReleaseGlobals();  // the exit routine registered with atexit runs again at the end: no-op

  EXPECT_EQ(g_seen.destroyCalls, 1);
  EXPECT_TRUE(g_seen.updateFieldsGone);
  EXPECT_TRUE(g_seen.versionGone);
  EXPECT_TRUE(g_seen.saveValuesKept);
  EXPECT_TRUE(g_seen.targetPathKept);
  EXPECT_EQ(HttpClient, nullptr);
  EXPECT_EQ(SaveValues.Count(), 0);
  EXPECT_EQ(TargetPath, "");  // the download engine's target path comes last
}

// Says on which thread the exit routine released it.
class ThreadReportingClient : public HTTP类 {
 public:
  explicit ThreadReportingClient(DWORD guiThread) : guiThread_(guiThread) {}
  void destroy() override {
    std::fputs(GetCurrentThreadId() == guiThread_ ? "released on the GUI thread\n"
                                                  : "released on another thread\n",
               stderr);
    std::fflush(stderr);
  }

 private:
  DWORD guiThread_;
};

// The download worker asks for the end after starting the new release: the request returns
// at once, and the GUI thread's message loop runs the exit routine and ends the process with
// the asked exit code.
TEST(GlobalsDeathTest, EndRequestOfAnotherThreadIsServedOnTheGuiThread) {
  EXPECT_EXIT(
      {
        CreateGlobals();
        HttpClient = std::make_unique<ThreadReportingClient>(GetCurrentThreadId());
        std::thread worker([] { RequestEndApplication(7); });
        worker.join();
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        std::exit(99);  // the loop ended without serving the request
      },
      ::testing::ExitedWithCode(7), "released on the GUI thread");
}

}  // namespace

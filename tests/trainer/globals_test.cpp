// The global state: created in its order, released once in its order.
#include <gtest/gtest.h>

#include "globals/globals.h"
#include "http/download.h"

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

}  // namespace

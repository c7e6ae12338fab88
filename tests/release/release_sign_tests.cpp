// A signed trainer still runs and updates itself: the trainer's test build, signed with
// Authenticode by release.py sign, is started in a folder of its own, and goes through a whole
// update to a signed release (update_host.py's "update" scenario, published over the signed
// file). Run by sign_test.sh, which signs both and names them in PLINTH_SIGNED_TRAINER and
// PLINTH_SIGNED_RELEASE, and the update host's port in PLINTH_TEST_PORT.
#include <gtest/gtest.h>

#include <windows.h>
#include <wininet.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/trainer/driver.h"
#include "tests/update/host_client.h"

namespace {

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A control route of the update host of this run.
std::string AskHost(const std::string& route) {
  return AskUpdateHost(Setting("PLINTH_TEST_PORT"), route);
}

TEST(SignedRelease, TheSignedTrainerStartsAndUpdatesToASignedRelease) {
  const std::string trainerPath = Setting("PLINTH_SIGNED_TRAINER");
  const std::string releasePath = Setting("PLINTH_SIGNED_RELEASE");
  ASSERT_FALSE(trainerPath.empty() || releasePath.empty()) << "run by sign_test.sh";
  const std::string folderPath = trainerPath.substr(0, trainerPath.find_last_of('/'));
  const std::wstring folder = WindowsPath(folderPath);
  for (const wchar_t* file : {L"New.exe", L"New.exe.tmp", L"marker.txt", L"exit.txt"}) {
    DeleteFileW((folder + L"\\" + file).c_str());
  }
  SetEnvironmentVariableW(L"PLINTH_UPDATE_MARKER", (folder + L"\\marker.txt").c_str());
  SetEnvironmentVariableW(L"PLINTH_EXIT_LOG", (folder + L"\\exit.txt").c_str());
  ASSERT_EQ(AskHost("/__select/update"), "ok");

  ChildProcess trainer(trainerPath);
  ASSERT_TRUE(trainer.Started());
  HWND main = WaitForTopWindow(trainer.Id(), L"PlinthwoodX5 v1.2");
  ASSERT_NE(main, nullptr) << "the signed trainer shows its window";
  // The hidden 8 x 8 button opens "其它"; its check finds V1.3 and asks.
  PostMessageW(ControlAt(main, 160, 0), BM_CLICK, 0, 0);
  HWND other = WaitForTopWindow(trainer.Id(), L"其它");
  ASSERT_NE(other, nullptr);
  PostMessageW(ControlAt(other, 16, 16), BM_CLICK, 0, 0);
  HWND box = WaitForTopWindow(trainer.Id(), L"提示!");
  ASSERT_NE(box, nullptr);
  PostMessageW(GetDlgItem(box, IDYES), BM_CLICK, 0, 0);

  // Downloaded, its update signature checked, started; the trainer ends with code 0.
  EXPECT_EQ(trainer.WaitForExit(120000), 0u);
  const std::wstring newProgram = folder + L"\\New.exe";
  EXPECT_EQ(ReadFileBytes(folder + L"\\marker.txt"),
            "started " + std::string(newProgram.begin(), newProgram.end()) + "\n")
      << "the signed release ran";
  const std::string published = ReadFileBytes(WindowsPath(releasePath));
  ASSERT_FALSE(published.empty());
  EXPECT_TRUE(ReadFileBytes(newProgram) == published) << "the signed file as published";
}

}  // namespace

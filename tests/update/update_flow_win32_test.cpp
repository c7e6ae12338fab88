// The 32-bit trainer's self-update, as a user goes through it, against the loopback update
// host: its test build (the product with the loopback host and the test key built in), each
// start in a folder of its own: a record refused before the question, a file refused after
// the download and a whole update. Where 32-bit programs run only through qemu-i386, the two
// that download are skipped: there the emulated trainer is killed once its download begins
// (Wine interrupts a thread with SIGUSR1, and its handler faults when qemu delivers it; the
// build before the signed length and digest ends the same way), which no native 32-bit run
// does. The 64-bit flow tests cover them on such machines.
#include <gtest/gtest.h>

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/trainer/driver.h"
#include "tests/update/host_client.h"

namespace {

// A 32-bit start through qemu takes about 50 s, and much more on a busy machine.
constexpr DWORD kStartMs = 600000;

// What the 32-bit trainer does under qemu can take long on a busy machine.
constexpr DWORD kStepMs = 120000;

// True where the 32-bit Wine loader runs through qemu's user-mode emulator: its handler for
// 32-bit programs is registered and enabled (Wine's drive Z: is the root folder).
bool ThirtyTwoBitIsEmulated() {
  std::ifstream handler("Z:\\proc\\sys\\fs\\binfmt_misc\\qemu-i386");
  std::string state;
  return handler >> state && state == "enabled";
}

// A control route of the update host of this run.
std::string AskHost(const std::string& route) {
  return AskUpdateHost(PLINTH_TEST_PORT, route);
}
bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
int Height(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r.bottom - r.top;
}
int Width(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r.right - r.left;
}
// Posted: the click opens a modal window or blocks the trainer while it fetches.
void PostClick(HWND button) {
  PostMessageW(button, BM_CLICK, 0, 0);
}

// The box titled "提示!": its text, after answering it with the given button.
std::wstring Answer(DWORD processId, int button) {
  HWND box = WaitForTopWindow(processId, L"提示!", 300000);
  if (!box) return L"(no box)";
  wchar_t text[256] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 256);
  PostClick(GetDlgItem(box, button));
  WaitUntil([&] { return !IsWindow(box); }, kStepMs);
  return text;
}

// One start of the 32-bit test build in its own folder (with a space in its name, as
// "Program Files" has), with the marker's and the exit routine's logs beside it.
struct Trainer32 {
  explicit Trainer32(const std::string& name)
      : folderPath(RUN_DIR + std::string(" ") + name), folder(WindowsPath(folderPath)) {
    CreateDirectoryW(folder.c_str(), nullptr);
    for (const std::wstring& file : Files()) DeleteFileW(In(file.c_str()).c_str());
    // The game's executable beside the trainer, as a file a forged name could aim at.
    std::ofstream(In(L"Quernhall.exe").c_str(), std::ios::binary) << "the game";
    if (!CopyFileW(WindowsPath(TEST_TRAINER32_EXE).c_str(), In(L"PlinthwoodX5-test.exe").c_str(),
                   FALSE)) {
      return;
    }
    SetEnvironmentVariableW(L"PLINTH_UPDATE_MARKER", In(L"marker.txt").c_str());
    SetEnvironmentVariableW(L"PLINTH_EXIT_LOG", In(L"exit.txt").c_str());
    process = std::make_unique<ChildProcess>(folderPath + "/PlinthwoodX5-test.exe");
    if (process->Started()) main = WaitForTopWindow(process->Id(), L"PlinthwoodX5 v1.2", kStartMs);
  }
  std::wstring In(const wchar_t* file) const { return folder + L"\\" + file; }
  // The names of the folder's files, sorted.
  std::vector<std::wstring> Files() const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
  }
  DWORD Id() const { return process->Id(); }

  // The hidden 8 x 8 button opens "其它", found in its ready state.
  void OpenOtherWindow() {
    PostClick(ControlAt(main, 160, 0));
    other = WaitForTopWindow(Id(), L"其它", 300000);
    ASSERT_NE(other, nullptr);
    check = ControlAt(other, 16, 16);
    label2 = ControlAt(other, 8, 64);
    ASSERT_TRUE(check && label2);
    EXPECT_EQ(TextOf(check), L"检查更新");
    EXPECT_EQ(TextOf(ControlAt(other, 128, 8)), L"当前版本:V1.2");
    EXPECT_EQ(Width(other), 235);
    EXPECT_EQ(Height(other), 88);
  }

  std::string folderPath;
  std::wstring folder;
  std::unique_ptr<ChildProcess> process;
  HWND main = nullptr, other = nullptr, check = nullptr, label2 = nullptr;
};

TEST(Win32Update, RefusesAnUnverifiedRecordBeforeTheQuestionAndKeepsRunning) {
  ASSERT_EQ(AskHost("/__select/bad-signature"), "ok");
  Trainer32 trainer("unverified");
  ASSERT_TRUE(trainer.process && trainer.process->Started());
  ASSERT_NE(trainer.main, nullptr);

  // No game was running at the start: shown in red, and every read fails.
  HWND status = ControlAt(trainer.main, 192, 136);
  EXPECT_EQ(TextOf(status), L"游戏未运行");
  BringToFront(trainer.main);
  EXPECT_TRUE(WaitUntil([&] { return CountPixelsOfColour(status, 255) > 10; }, 30000));
  EXPECT_EQ(CountPixelsOfColour(status, 65280), 0);
  Click(ControlAt(trainer.main, 16, 126));
  EXPECT_EQ(TextOf(ControlAt(trainer.main, 48, 24)) + L"|" +
                TextOf(ControlAt(trainer.main, 48, 61)) + L"|" +
                TextOf(ControlAt(trainer.main, 48, 94)),
            L"-0.1|-1|-1");

  // The record's signature does not verify: no question, nothing fetched or written.
  ASSERT_NO_FATAL_FAILURE(trainer.OpenOtherWindow());
  PostClick(trainer.check);
  EXPECT_EQ(Answer(trainer.Id(), IDOK), L"检查更新失败");
  EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(trainer.check) != FALSE; }, kStepMs));
  EXPECT_EQ(Height(trainer.other), 88);
  EXPECT_EQ(AskHost("/__log/bad-signature"), "") << "no download page, no download";
  EXPECT_TRUE(trainer.process->Running());
  EXPECT_EQ(trainer.Files(),
            (std::vector<std::wstring>{L"PlinthwoodX5-test.exe", L"Quernhall.exe"}));
  EXPECT_EQ(ReadFileBytes(trainer.In(L"Quernhall.exe")), "the game");
}

TEST(Win32Update, RefusesAFileThatIsNotTheSignedOneAndKeepsRunning) {
  if (ThirtyTwoBitIsEmulated()) GTEST_SKIP() << "the emulated trainer ends as its download begins";
  ASSERT_EQ(AskHost("/__select/swapped"), "ok");
  Trainer32 trainer("refused");
  ASSERT_TRUE(trainer.process && trainer.process->Started());
  ASSERT_NE(trainer.main, nullptr);

  // A genuine release record whose file has another byte: downloaded, refused, deleted.
  ASSERT_NO_FATAL_FAILURE(trainer.OpenOtherWindow());
  PostClick(trainer.check);
  EXPECT_EQ(Answer(trainer.Id(), IDYES), L"发现最新版是否更新");
  EXPECT_TRUE(WaitUntil([&] { return TextOf(trainer.label2) == L"更新文件校验失败"; }, kStepMs))
      << "label: " << testing::PrintToString(TextOf(trainer.label2));
  EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(trainer.check) != FALSE; }, kStepMs));
  EXPECT_EQ(Height(trainer.other), 125);
  EXPECT_EQ(AskHost("/__log/swapped"), "/download.html -\n/New.exe bytes=0-\n");
  EXPECT_FALSE(FileExists(trainer.In(L"New.exe"))) << "never kept unverified";
  EXPECT_FALSE(FileExists(trainer.In(L"New.exe.tmp")));
  EXPECT_FALSE(FileExists(trainer.In(L"marker.txt"))) << "nothing started";
  EXPECT_FALSE(FileExists(trainer.In(L"exit.txt")));
  Sleep(2000);
  EXPECT_TRUE(trainer.process->Running());
  EXPECT_EQ(TextOf(trainer.label2), L"更新文件校验失败");
  EXPECT_EQ(trainer.Files(),
            (std::vector<std::wstring>{L"PlinthwoodX5-test.exe", L"Quernhall.exe"}))
      << "nothing kept under any name";
  EXPECT_EQ(ReadFileBytes(trainer.In(L"Quernhall.exe")), "the game");
}

TEST(Win32Update, DownloadsChecksStartsTheNewProgramAndEnds) {
  if (ThirtyTwoBitIsEmulated()) GTEST_SKIP() << "the emulated trainer ends as its download begins";
  ASSERT_EQ(AskHost("/__select/update"), "ok");
  Trainer32 trainer("whole");
  ASSERT_TRUE(trainer.process && trainer.process->Started());
  ASSERT_NE(trainer.main, nullptr);
  ASSERT_NO_FATAL_FAILURE(trainer.OpenOtherWindow());
  PostClick(trainer.check);
  EXPECT_EQ(Answer(trainer.Id(), IDYES), L"发现最新版是否更新");
  // Downloaded, verified, started; the trainer ends through its exit routine with code 0.
  EXPECT_EQ(trainer.process->WaitForExit(300000), 0u);
  EXPECT_EQ(ReadFileBytes(trainer.In(L"exit.txt")), "ReleaseGlobals\n")
      << "the exit routine ran once";
  std::wstring newProgram = trainer.In(L"New.exe");
  EXPECT_EQ(ReadFileBytes(trainer.In(L"marker.txt")),
            "started " + std::string(newProgram.begin(), newProgram.end()) + "\n");
  std::string published = ReadFileBytes(WindowsPath(MARKER_EXE));
  ASSERT_FALSE(published.empty());
  EXPECT_TRUE(ReadFileBytes(newProgram) == published) << "the file as published";
  EXPECT_EQ(trainer.Files(),
            (std::vector<std::wstring>{L"New.exe", L"PlinthwoodX5-test.exe", L"Quernhall.exe",
                                       L"exit.txt", L"marker.txt"}))
      << "the checked release under its name, nothing staged left";
  EXPECT_EQ(AskHost("/__log/update"), "/download.html -\n/New.exe bytes=0-\n");
}

}  // namespace

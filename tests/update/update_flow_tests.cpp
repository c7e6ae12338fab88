// The update flow as a user goes through it: the trainer (its test build, which talks to the
// loopback update host and trusts the test key) is started in a folder of its own, the hidden
// button opens "其它", "检查更新" is clicked, the boxes titled "提示!" are answered, and the
// label, the bar, the files, the new program and the trainer's end are watched. The Other
// window's modality is tried with real mouse clicks, beside the stand-in game.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <psapi.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "tests/trainer/driver.h"
#include "text/win/win.h"
#include "update/update_win.h"

namespace {

const Text kHost = "http://127.0.0.1:" PLINTH_TEST_PORT;

Text Control(const Text& request) {
  return FetchText(ConcatTexts(kHost, request));
}

// Waits for a condition that the trainer brings about; the limit only keeps a broken run
// from hanging.
bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 1200; ++i) {
    if (condition()) return true;
    Sleep(50);
  }
  return condition();
}

Text ReadFileText(const Text& path) {
  std::ifstream in(WideFromText(path).c_str(), std::ios::binary);
  return Text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
bool FileExists(const Text& path) {
  return GetFileAttributesW(WideFromText(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}
long long FileSize(const Text& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(WideFromText(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

Text WindowText(HWND window) {
  wchar_t buffer[512] = {};
  GetWindowTextW(window, buffer, 512);
  return TextFromWide(buffer);
}
Text ClassText(HWND window) {
  wchar_t buffer[128] = {};
  GetClassNameW(window, buffer, 128);
  return TextFromWide(buffer);
}
std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> found;
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}
// The child's position in its parent's client area, and its size.
RECT Placement(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}
SIZE WindowSize(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return {r.right - r.left, r.bottom - r.top};
}
// BM_CLICK to the button itself, whatever its window's state; posted, since it may open a
// modal window.
void PostClick(HWND button) {
  PostMessageW(button, BM_CLICK, 0, 0);
}

// The visible top-level windows of the process with this caption (and class, when given).
std::vector<HWND> TopWindows(DWORD processId, const Text& caption,
                             const wchar_t* className = nullptr) {
  struct Search {
    DWORD processId;
    std::wstring caption;
    const wchar_t* className;
    std::vector<HWND> found;
  } search{processId, WideFromText(caption), className, {}};
  EnumWindows(
      [](HWND window, LPARAM param) {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t text[256] = {};
        GetWindowTextW(window, text, 256);
        wchar_t kind[64] = {};
        GetClassNameW(window, kind, 64);
        if (owner == s->processId && IsWindowVisible(window) && s->caption == text &&
            (!s->className || wcscmp(kind, s->className) == 0)) {
          s->found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindTopWindow(DWORD processId, const Text& caption, const wchar_t* className = nullptr) {
  std::vector<HWND> found = TopWindows(processId, caption, className);
  return found.empty() ? nullptr : found.front();
}

// The names of the files in a folder, sorted.
std::vector<std::wstring> WideFilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  UniqueFileSearch search(FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (search) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileW(search.Get(), &found));
  }
  std::sort(names.begin(), names.end());
  return names;
}
std::vector<Text> FilesIn(const Text& folder) {
  std::vector<Text> names;
  for (const std::wstring& name : WideFilesIn(WideFromText(folder))) {
    names.push_back(TextFromWide(name));
  }
  return names;
}

void WriteBytes(const Text& path, const Text& bytes) {
  std::ofstream(WideFromText(path).c_str(), std::ios::binary) << bytes;
}

// One trainer of the test build, started in a folder of its own (with a space in its name,
// as "Program Files" has), emptied first unless `fresh` is false; `setup` runs on the
// folder before the start.
class Trainer {
 public:
  explicit Trainer(const Text& name, const std::function<void(const Text&)>& setup = {},
                   bool fresh = true)
      : Trainer(WideFromText(ConcatTexts(ProgramDirectory(), "\\run ", name)), setup, fresh) {}
  // In a folder given as Windows names it, which may hold characters outside GBK (Folder()
  // and Path() then show them as "?"; use the wide path).
  Trainer(const std::wstring& folder, const std::function<void(const Text&)>& setup, bool fresh)
      : wideFolder_(folder), folder_(TextFromWide(folder)) {
    CreateDirectoryW(wideFolder_.c_str(), nullptr);
    if (fresh) {
      for (const std::wstring& file : WideFilesIn(wideFolder_)) {
        std::wstring path = wideFolder_ + L"\\" + file;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
      CopyFileW(WideFromText(ProgramDirectory() + "\\PlinthwoodX5-test.exe").c_str(),
                WidePath(L"PlinthwoodX5-test.exe").c_str(), FALSE);
    }
    if (setup) setup(folder_);
    std::wstring program = WidePath(L"PlinthwoodX5-test.exe");
    SetEnvironmentVariableW(L"PLINTH_UPDATE_MARKER", WidePath(L"marker.txt").c_str());
    SetEnvironmentVariableW(L"PLINTH_EXIT_LOG", WidePath(L"exit.txt").c_str());
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       wideFolder_.c_str(), &startup, &info)) {
      process_.Reset(info.hProcess);
      CloseHandle(info.hThread);
      id_ = info.dwProcessId;
    }
  }
  ~Trainer() {
    if (Running()) TerminateProcess(process_.Get(), 99);
  }

  Text Path(const Text& file) const { return ConcatTexts(folder_, "\\", file); }
  std::wstring WidePath(const std::wstring& file) const { return wideFolder_ + L"\\" + file; }
  const std::wstring& WideFolder() const { return wideFolder_; }
  const Text& Folder() const { return folder_; }
  DWORD Id() const { return id_; }
  HANDLE Process() const { return process_.Get(); }
  bool Running() const {
    return process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT;
  }
  bool Ended() {
    return WaitFor([&] { return !Running(); });
  }
  DWORD ExitCode() const {
    DWORD code = 12345;
    GetExitCodeProcess(process_.Get(), &code);
    return code;
  }
  HWND WaitForWindow(const Text& caption, const wchar_t* className = nullptr) {
    HWND found = nullptr;
    WaitFor([&] { return (found = FindTopWindow(id_, caption, className)) != nullptr; });
    return found;
  }

  // The main window's hidden 8 x 8 button opens the Other window.
  HWND OpenOtherWindow() {
    HWND main = WaitForWindow("PlinthwoodX5 v1.2");
    if (!main) return nullptr;
    for (HWND child : Children(main)) {
      SIZE size = WindowSize(child);
      if (ClassText(child) == "Button" && size.cx == 8 && size.cy == 8) PostClick(child);
    }
    return WaitForWindow("其它");
  }

  // The text of the box titled "提示!", answered with the given button.
  Text Answer(int button) {
    HWND box = WaitForWindow("提示!", L"#32770");
    if (!box) return "(no box)";
    wchar_t text[256] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 256);
    PostClick(GetDlgItem(box, button));
    WaitFor([&] { return !IsWindow(box); });
    return TextFromWide(text);
  }

 private:
  std::wstring wideFolder_;
  Text folder_;
  UniqueHandle process_;
  DWORD id_ = 0;
};

struct OtherControls {
  HWND button1 = nullptr, label2 = nullptr, label3 = nullptr, progress1 = nullptr;
};
OtherControls FindControls(HWND other) {
  OtherControls c;
  for (HWND child : Children(other)) {
    RECT r = Placement(child);
    if (WindowText(child) == "检查更新") c.button1 = child;
    if (ClassText(child) == "msctls_progress32") c.progress1 = child;
    if (ClassText(child) == "Static" && r.left == 8 && r.top == 64) c.label2 = child;
    if (ClassText(child) == "Static" && r.left == 128 && r.top == 8) c.label3 = child;
  }
  return c;
}
int Position(HWND progress) {
  return static_cast<int>(SendMessageW(progress, PBM_GETPOS, 0, 0));
}

// The opened window, as it looks in the ready state; then a click on "检查更新".
OtherControls OpenAndCheck(Trainer& trainer, HWND& other) {
  other = trainer.OpenOtherWindow();
  EXPECT_NE(other, nullptr);
  if (!other) return {};
  OtherControls c = FindControls(other);
  EXPECT_EQ(WindowSize(other).cx, 235);
  EXPECT_EQ(WindowSize(other).cy, 88);
  EXPECT_EQ(WindowText(c.label3), "当前版本:V1.2");
  EXPECT_TRUE(IsWindowEnabled(c.button1));
  PostClick(c.button1);
  return c;
}

long long MarkerSize() {
  return FileSize(ProgramDirectory() + "\\marker.exe");
}

// A held or cut delivery stops here (update_host.py's held_bytes).
long long HeldBytes() {
  long long half = MarkerSize() / 2 / 16384 * 16384;
  return half < 16384 ? 16384 : half;
}

Text Kilobytes(long long bytes) {
  return NumberToText(static_cast<std::int64_t>(bytes / 1024));
}

// "done K/total K    speed KB/S    percent% ", whatever the speed.
bool ShowsProgress(HWND label, long long done, long long total, int percent) {
  Text text = WindowText(label);
  Text head = ConcatTexts(Kilobytes(done), "K/", Kilobytes(total), "K    ");
  Text tail = ConcatTexts("KB/S    ", NumberToText(static_cast<std::int32_t>(percent)), "% ");
  return TextLeft(text, TextLength(head)) == head && TextLength(text) > TextLength(head + tail) &&
         TextRight(text, TextLength(tail)) == tail;
}

Text TestBuildBytes() {
  return ReadFileText(ProgramDirectory() + "\\PlinthwoodX5-test.exe");
}

// The trainer ended through its exit routine with code 0 after starting `started`, the
// published program, from the folder, which holds nothing else of the update's.
void ExpectRestarted(Trainer& trainer, const Text& started = "New.exe") {
  ASSERT_TRUE(trainer.Ended());
  EXPECT_EQ(trainer.ExitCode(), 0u);
  EXPECT_EQ(ReadFileText(trainer.Path("exit.txt")), "ReleaseGlobals\n") << "the exit routine ran";
  EXPECT_EQ(ReadFileText(trainer.Path("marker.txt")),
            ConcatTexts("started ", trainer.Path(started), "\n"));
  EXPECT_EQ(FileSize(trainer.Path(started)), MarkerSize());
  for (const char* own : {".plinth-new", ".plinth-new.tmp"}) {
    EXPECT_FALSE(FileExists(trainer.Path(started + own))) << own;
  }
}

// Partial and staged files that a forged or older version text left under names of its
// choosing: the next genuine update removes them.
void LeaveStaleDownloads(const Text& folder) {
  for (const char* name :
       {"Evil.exe.plinth-new.tmp", "Evil.exe.plinth-new.tmp.validator", "Old.exe.plinth-new"}) {
    WriteBytes(folder + "\\" + name, "left by an earlier version text");
  }
}

TEST(UpdateFlow, DownloadsChecksStartsTheNewProgramAndEnds) {
  const char* scenarios[] = {"update", "update-backslash", "later-minor"};
  for (const char* scenario : scenarios) {
    SCOPED_TRACE(scenario);
    ASSERT_EQ(Control(ConcatTexts("/__select/", scenario)), "ok");
    Trainer trainer(scenario, LeaveStaleDownloads);
    HWND other = nullptr;
    OpenAndCheck(trainer, other);
    EXPECT_EQ(trainer.Answer(IDYES), "发现最新版是否更新");
    ExpectRestarted(trainer);
    EXPECT_EQ(FilesIn(trainer.Folder()),
              (std::vector<Text>{"New.exe", "PlinthwoodX5-test.exe", "exit.txt", "marker.txt"}));
  }
}

// A release under the program's own name: the running file is set aside, the checked file
// takes its name and starts; the next start of the program removes the file set aside.
// The game's level code, patched by the old program, is given back by its end.
TEST(UpdateFlow, ReplacesTheRunningProgram) {
  ChildProcess game(GAME_EXE);
  ASSERT_NE(WaitForTopWindow(game.Id(), L"Quernhall"), nullptr);
  ASSERT_TRUE(AskGame(game.Id(), "pause").ok);
  ASSERT_EQ(Control("/__select/own-name"), "ok");
  Trainer trainer("own name");
  HWND main = trainer.WaitForWindow("PlinthwoodX5 v1.2");
  ASSERT_NE(main, nullptr);
  PostClick(ControlAt(main, 168, 16));  // 关卡时间锁定为零
  ASSERT_TRUE(WaitFor([&] { return AskGame(game.Id(), "values").code == "90 90 90 90 90 90"; }));
  HWND other = nullptr;
  OpenAndCheck(trainer, other);
  EXPECT_EQ(trainer.Answer(IDYES), "发现最新版是否更新");
  ExpectRestarted(trainer, "PlinthwoodX5-test.exe");
  EXPECT_EQ(AskGame(game.Id(), "values").code, "01 05 04 88 6D 00");
  const Text setAside = trainer.Path("PlinthwoodX5-test.exe.plinth-old");
  EXPECT_TRUE(ReadFileText(setAside) == TestBuildBytes()) << "the old program, set aside";

  // The next release is the trainer again: its start removes the file set aside.
  Trainer next(
      "own name",
      [](const Text& folder) {
        CopyFileW(WideFromText(ProgramDirectory() + "\\PlinthwoodX5-test.exe").c_str(),
                  WideFromText(folder + "\\PlinthwoodX5-test.exe").c_str(), FALSE);
      },
      false);
  EXPECT_NE(next.WaitForWindow("PlinthwoodX5 v1.2"), nullptr);
  EXPECT_TRUE(WaitFor([&] { return !FileExists(setAside); }));
  EXPECT_TRUE(next.Running());
}

TEST(UpdateFlow, ShowsTheProgressWhileDownloading) {
  ASSERT_EQ(Control("/__select/hold"), "ok");
  Trainer trainer("hold");
  HWND other = nullptr;
  OtherControls c = OpenAndCheck(trainer, other);
  EXPECT_EQ(trainer.Answer(IDYES), "发现最新版是否更新");
  long long total = MarkerSize();
  int percent = static_cast<int>(HeldBytes() * 100 / total);
  EXPECT_TRUE(WaitFor([&] { return ShowsProgress(c.label2, HeldBytes(), total, percent); }))
      << WindowText(c.label2);
  EXPECT_EQ(Position(c.progress1), percent);
  EXPECT_EQ(WindowSize(other).cy, 125);
  EXPECT_FALSE(IsWindowEnabled(c.button1));
  EXPECT_TRUE(FileExists(trainer.Path("New.exe.plinth-new.tmp")));
  EXPECT_FALSE(FileExists(trainer.Path("New.exe"))) << "nothing unchecked under its name";
  EXPECT_FALSE(FileExists(trainer.Path("marker.txt")));
  Control("/__release/hold");
  ExpectRestarted(trainer);
}

TEST(UpdateFlow, ClosingTheWindowDuringTheDownloadStillRestarts) {
  ASSERT_EQ(Control("/__select/hold"), "ok");
  Trainer trainer("closed");
  HWND other = nullptr;
  OtherControls c = OpenAndCheck(trainer, other);
  EXPECT_EQ(trainer.Answer(IDYES), "发现最新版是否更新");
  long long total = MarkerSize();
  int percent = static_cast<int>(HeldBytes() * 100 / total);
  ASSERT_TRUE(WaitFor([&] { return ShowsProgress(c.label2, HeldBytes(), total, percent); }));
  PostMessageW(other, WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(other); }));
  EXPECT_TRUE(trainer.Running());
  EXPECT_TRUE(IsWindowEnabled(trainer.WaitForWindow("PlinthwoodX5 v1.2")));
  Control("/__release/hold");
  ExpectRestarted(trainer);
}

TEST(UpdateFlow, CutDownloadResumesOnTheNextCheck) {
  ASSERT_EQ(Control("/__select/cut"), "ok");
  Trainer trainer("cut");
  HWND other = nullptr;
  OtherControls c = OpenAndCheck(trainer, other);
  EXPECT_EQ(trainer.Answer(IDYES), "发现最新版是否更新");
  // The failure report: the bytes done over a total of 0; the button stays disabled.
  Text head = ConcatTexts(Kilobytes(HeldBytes()), "K/0K    ");
  ASSERT_TRUE(WaitFor([&] { return TextLeft(WindowText(c.label2), TextLength(head)) == head; }))
      << WindowText(c.label2);
  EXPECT_FALSE(IsWindowEnabled(c.button1));
  EXPECT_EQ(FileSize(trainer.Path("New.exe.plinth-new.tmp")), HeldBytes());
  PostMessageW(other, WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(other); }));

  OpenAndCheck(trainer, other);
  EXPECT_EQ(trainer.Answer(IDYES), "发现最新版是否更新");
  ExpectRestarted(trainer);
  EXPECT_EQ(Control("/__log/cut"),
            ConcatTexts("/download.html -\n/New.exe bytes=0-\n/download.html -\n/New.exe bytes=",
                        NumberToText(static_cast<std::int64_t>(HeldBytes())), "-\n"));
}

// Checks that end without a download: the box, the answer, and a window still ready.
TEST(UpdateFlow, NoDownloadWithoutANewVersionAndAYes) {
  struct Case {
    const char* scenario;
    Text box;
    int answer;
  };
  const Case cases[] = {
      {"current", "当前版本已是最新版", IDOK},
      // Not later by version order, so nothing to offer.
      {"current-space", "当前版本已是最新版", IDOK},
      {"current-case", "当前版本已是最新版", IDOK},
      {"older", "当前版本已是最新版", IDOK},
      {"update", "发现最新版是否更新", IDNO},
      {"no-version", "检查更新失败", IDOK},
      {"unreachable", "检查更新失败", IDOK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    ASSERT_EQ(Control(ConcatTexts("/__select/", c.scenario)), "ok");
    Trainer trainer(c.scenario);
    HWND other = nullptr;
    OtherControls controls = OpenAndCheck(trainer, other);
    EXPECT_EQ(trainer.Answer(c.answer), c.box);
    EXPECT_EQ(WindowSize(other).cy, 88);
    EXPECT_TRUE(IsWindowEnabled(controls.button1));
    EXPECT_EQ(WindowText(controls.label2), "");
    // A second click fetches everything again.
    PostClick(controls.button1);
    EXPECT_EQ(trainer.Answer(c.answer), c.box);
    EXPECT_EQ(Control(ConcatTexts("/__log/", c.scenario)), "") << "no download page, no download";
    EXPECT_TRUE(trainer.Running());
  }
}

// The game's executable beside the trainer, as a file a forged name could aim at.
const Text kGameFile = "the game's own executable";
void PutGameBeside(const Text& folder) {
  WriteBytes(folder + "\\Quernhall.exe", kGameFile);
}

// A version text whose release record does not verify under the trusted key asks nothing:
// the check fails before the question, nothing is downloaded, no file is written.
TEST(UpdateFlow, RefusesAnUnverifiedReleaseBeforeTheQuestion) {
  const char* scenarios[] = {
      "bad-signature", "no-signature", "other-key",
      // A forged name aims at the game's file: with a bad and with a genuine signature.
      "forged-name-bad", "forged-name-good",
      // An older genuine release announced as the newest.
      "replayed-old",
      // A forged length (a 2 GiB partial file) or digest beside a genuine signature, and a
      // version text without the signed length.
      "forged-length", "forged-digest", "no-length",
      // Names no genuine release has.
      "name-parent", "name-absolute", "name-slash", "name-empty", "name-dots", "name-staged"};
  for (const char* scenario : scenarios) {
    SCOPED_TRACE(scenario);
    ASSERT_EQ(Control(ConcatTexts("/__select/", scenario)), "ok");
    Trainer trainer(scenario, PutGameBeside);
    HWND other = nullptr;
    OtherControls controls = OpenAndCheck(trainer, other);
    EXPECT_EQ(trainer.Answer(IDOK), "检查更新失败");
    EXPECT_EQ(WindowSize(other).cy, 88);
    EXPECT_TRUE(IsWindowEnabled(controls.button1));
    EXPECT_EQ(Control(ConcatTexts("/__log/", scenario)), "") << "no download page, no download";
    EXPECT_TRUE(trainer.Running());
    EXPECT_TRUE(ReadFileText(trainer.Path("Quernhall.exe")) == kGameFile) << "never touched";
    EXPECT_EQ(FilesIn(trainer.Folder()),
              (std::vector<Text>{"PlinthwoodX5-test.exe", "Quernhall.exe"}))
        << "nothing written";
    EXPECT_FALSE(FileExists(ProgramDirectory() + "\\New.exe")) << "nothing outside its folder";
  }
}

// A genuine release whose address or file is not what was signed: after the Yes the window
// says why and is ready again, and the folder holds what it held before.
TEST(UpdateFlow, RefusesAFileThatIsNotTheSignedOne) {
  struct Case {
    const char* scenario;
    Text label;
    Text log;
  };
  const Text downloaded = "/download.html -\n/New.exe bytes=0-\n";
  const Case cases[] = {
      {"address-file", "更新信息无效", "/download.html -\n"},
      // The signed length and SHA-256, with another byte in the middle.
      {"swapped", "更新文件校验失败", downloaded},
      // Longer than signed: cut off before a byte is written.
      {"overlong", "更新下载失败", downloaded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    ASSERT_EQ(Control(ConcatTexts("/__select/", c.scenario)), "ok");
    Trainer trainer(c.scenario, PutGameBeside);
    HWND other = nullptr;
    OtherControls controls = OpenAndCheck(trainer, other);
    EXPECT_EQ(trainer.Answer(IDYES), "发现最新版是否更新");
    EXPECT_TRUE(WaitFor([&] { return WindowText(controls.label2) == c.label; }))
        << WindowText(controls.label2);
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(controls.button1) != FALSE; }));
    EXPECT_EQ(WindowSize(other).cy, 125);
    EXPECT_EQ(Control(ConcatTexts("/__log/", c.scenario)), c.log);
    EXPECT_TRUE(trainer.Running());
    EXPECT_TRUE(ReadFileText(trainer.Path("Quernhall.exe")) == kGameFile) << "never touched";
    EXPECT_EQ(FilesIn(trainer.Folder()),
              (std::vector<Text>{"PlinthwoodX5-test.exe", "Quernhall.exe"}))
        << "nothing kept, nothing started";
  }
}

// Updates that end before a new program runs: the trainer keeps running, says why, and can
// check again; the folder holds what it held before.
TEST(UpdateFlow, ReportsADownloadOrStartThatFails) {
  struct Case {
    const char* name;
    const char* scenario;
    Text label;
    bool lockNewExe;  // another program holds New.exe open without sharing
  };
  const Case cases[] = {
      {"a signed file that is no program", "not-program", "新版本启动失败", false},
      {"404 before the first byte", "missing", "更新下载失败", false},
      {"New.exe cannot be set aside", "update", "更新文件替换失败", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Control(ConcatTexts("/__select/", c.scenario)), "ok");
    UniqueHandle lock;
    Trainer trainer(c.scenario, [&](const Text& folder) {
      PutGameBeside(folder);
      if (!c.lockNewExe) return;
      WriteBytes(folder + "\\New.exe", "an earlier release, running");
      lock.Reset(CreateFileW(WideFromText(folder + "\\New.exe").c_str(), GENERIC_READ, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    });
    HWND other = nullptr;
    OtherControls controls = OpenAndCheck(trainer, other);
    EXPECT_EQ(trainer.Answer(IDYES), "发现最新版是否更新");
    EXPECT_TRUE(WaitFor([&] { return WindowText(controls.label2) == c.label; }))
        << WindowText(controls.label2);
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(controls.button1) != FALSE; }));
    EXPECT_TRUE(trainer.Running());
    lock.Reset();
    std::vector<Text> expected{"PlinthwoodX5-test.exe", "Quernhall.exe"};
    if (c.lockNewExe) {
      expected.insert(expected.begin(), "New.exe");
      EXPECT_EQ(ReadFileText(trainer.Path("New.exe")), "an earlier release, running");
    }
    EXPECT_EQ(FilesIn(trainer.Folder()), expected) << "nothing started, nothing left";
    // The button checks again.
    PostClick(controls.button1);
    EXPECT_EQ(trainer.Answer(IDNO), "发现最新版是否更新");
  }
}

// The main window of the trainer.
HWND MainWindow(Trainer& trainer) {
  return trainer.WaitForWindow("PlinthwoodX5 v1.2");
}

// The Unix path of a file or folder, by Wine's own conversion.
Text UnixPath(const std::wstring& path) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix) return Text();
  char* unix = toUnix(path.c_str());
  if (!unix) return Text();
  Text result = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

// Asks the host to make a folder immutable or not (chattr +i / -i): under Wine as root, file
// modes do not stop Wine's server, an immutable folder does. True when it was done.
bool SetImmutable(const std::wstring& folder, bool on) {
  Text escaped;
  for (unsigned char c : UnixPath(folder)) {
    static const char kHex[] = "0123456789ABCDEF";
    if (isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.') {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    }
  }
  return Control(ConcatTexts("/__immutable/", on ? "on" : "off", "?", escaped)) == "ok";
}

// A folder the user cannot write to (under Program Files, or Controlled Folder Access): the
// check says so before the question, and nothing is downloaded.
TEST(UpdateFlow, AnUnwritableFolderIsSaidBeforeTheQuestion) {
  ASSERT_EQ(Control("/__select/update"), "ok");
  const std::wstring folder = WideFromText(ProgramDirectory() + "\\run unwritable");
  CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(SetImmutable(folder, false));
  struct Writable {
    std::wstring folder;
    ~Writable() { SetImmutable(folder, false); }
  } restore{folder};
  Trainer trainer(
      folder, [&](const Text&) { ASSERT_TRUE(SetImmutable(folder, true)); }, true);
  HWND other = nullptr;
  OtherControls controls = OpenAndCheck(trainer, other);
  EXPECT_EQ(trainer.Answer(IDOK), "程序所在文件夹不可写");
  EXPECT_EQ(WindowSize(other).cy, 88);
  EXPECT_TRUE(IsWindowEnabled(controls.button1));
  EXPECT_EQ(Control("/__log/update"), "") << "no download page, no download";
  EXPECT_TRUE(trainer.Running());
  EXPECT_EQ(FilesIn(trainer.Folder()), (std::vector<Text>{"PlinthwoodX5-test.exe"}));
}

// A program copied from an archive or a disc is read-only, and so is the file it leaves set
// aside: the next start removes that file, and a second update in a row succeeds.
TEST(UpdateFlow, AReadOnlyProgramUpdatesTwiceInARow) {
  ASSERT_EQ(Control("/__select/own-name"), "ok");
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    Trainer trainer(
        "read-only",
        [round](const Text& folder) {
          const std::wstring program = WideFromText(folder + "\\PlinthwoodX5-test.exe");
          if (round == 2) {
            // The trainer again, as the release: copied over the marker that the first
            // update started.
            SetFileAttributesW(program.c_str(), FILE_ATTRIBUTE_NORMAL);
            CopyFileW(WideFromText(ProgramDirectory() + "\\PlinthwoodX5-test.exe").c_str(),
                      program.c_str(), FALSE);
            DeleteFileW(WideFromText(folder + "\\marker.txt").c_str());
            DeleteFileW(WideFromText(folder + "\\exit.txt").c_str());
          }
          SetFileAttributesW(program.c_str(), FILE_ATTRIBUTE_READONLY);
        },
        round == 1);
    const Text setAside = trainer.Path("PlinthwoodX5-test.exe.plinth-old");
    ASSERT_NE(MainWindow(trainer), nullptr);
    if (round == 2) {
      EXPECT_TRUE(WaitFor([&] { return !FileExists(setAside); })) << "removed at the start";
    }
    HWND other = nullptr;
    OpenAndCheck(trainer, other);
    EXPECT_EQ(trainer.Answer(IDYES), "发现最新版是否更新");
    ExpectRestarted(trainer, "PlinthwoodX5-test.exe");
    EXPECT_TRUE(ReadFileText(setAside) == TestBuildBytes()) << "the old program, set aside";
  }
}

// The trainer closed while the install waits for another program that holds the old release
// open: the end waits for the install, which finishes once the file is free.
TEST(UpdateFlow, ClosingTheTrainerDuringTheInstallLetsItFinish) {
  ASSERT_EQ(Control("/__select/hold"), "ok");
  Trainer trainer("install closed", [](const Text& folder) {
    WriteBytes(folder + "\\New.exe", "an earlier release, running");
  });
  HWND main = MainWindow(trainer);
  ASSERT_NE(main, nullptr);
  HWND other = nullptr;
  OtherControls c = OpenAndCheck(trainer, other);
  EXPECT_EQ(trainer.Answer(IDYES), "发现最新版是否更新");
  long long total = MarkerSize();
  int percent = static_cast<int>(HeldBytes() * 100 / total);
  ASSERT_TRUE(WaitFor([&] { return ShowsProgress(c.label2, HeldBytes(), total, percent); }));
  // A scanner holds the earlier release without sharing: it cannot be set aside meanwhile.
  UniqueHandle scanner(CreateFileW(WideFromText(trainer.Path("New.exe")).c_str(), GENERIC_READ, 0,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(scanner);
  Control("/__release/hold");
  // Downloaded and staged: the install has begun and waits for the scanner.
  ASSERT_TRUE(WaitFor([&] { return FileExists(trainer.Path("New.exe.plinth-new")); }));
  PostMessageW(main, WM_CLOSE, 0, 0);
  Sleep(2500);
  EXPECT_TRUE(trainer.Running()) << "the end waits for the install (the download's wait is 2 s)";
  scanner.Reset();
  ExpectRestarted(trainer);
  EXPECT_EQ(ReadFileText(trainer.Path("New.exe.plinth-old")), "an earlier release, running");
}

// The test build holds its install midway (after setting the old program aside, before
// naming the new one) while the file that PLINTH_INSTALL_PAUSE names exists: trainers
// started while this object lives create it there and wait until Release deletes it.
class InstallPause {
 public:
  explicit InstallPause(const Text& name)
      : file_(WideFromText(ConcatTexts(ProgramDirectory(), "\\install paused ", name))) {
    DeleteFileW(file_.c_str());
    SetEnvironmentVariableW(L"PLINTH_INSTALL_PAUSE", file_.c_str());
  }
  ~InstallPause() {
    SetEnvironmentVariableW(L"PLINTH_INSTALL_PAUSE", nullptr);
    Release();
  }
  InstallPause(const InstallPause&) = delete;
  InstallPause& operator=(const InstallPause&) = delete;

  bool Reached() const {
    return WaitFor([&] { return GetFileAttributesW(file_.c_str()) != INVALID_FILE_ATTRIBUTES; });
  }
  void Release() const { DeleteFileW(file_.c_str()); }

 private:
  std::wstring file_;
};

// The trainer closed while its install stands midway, its own file set aside and the new
// one not yet under its name: the window goes at once, the end waits for the install however
// long it takes, and the program is under its name afterwards, the new one started.
TEST(UpdateFlow, ClosingTheTrainerMidInstallLeavesTheProgramUnderItsName) {
  ASSERT_EQ(Control("/__select/own-name"), "ok");
  InstallPause pause("closed");
  Trainer trainer("install midway closed");
  HWND main = MainWindow(trainer);
  ASSERT_NE(main, nullptr);
  HWND other = nullptr;
  OpenAndCheck(trainer, other);
  EXPECT_EQ(trainer.Answer(IDYES), "发现最新版是否更新");
  ASSERT_TRUE(pause.Reached());
  const Text setAside = trainer.Path("PlinthwoodX5-test.exe.plinth-old");
  EXPECT_FALSE(FileExists(trainer.Path("PlinthwoodX5-test.exe"))) << "midway: no program named";
  EXPECT_TRUE(FileExists(setAside));
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(main); })) << "the window goes at once";
  // Longer than the end ever waited before it went on regardless (10 s for the install,
  // then 2 s for the download's worker, whose report runs the install).
  Sleep(13000);
  EXPECT_TRUE(trainer.Running()) << "the end waits for the install";
  pause.Release();
  ExpectRestarted(trainer, "PlinthwoodX5-test.exe");
  EXPECT_TRUE(ReadFileText(setAside) == TestBuildBytes()) << "the old program, set aside";
}

// The Other window closed and opened again while the install stands midway: a second Yes
// starts no second download, and the install goes on to the new program.
TEST(UpdateFlow, ReopeningTheWindowDuringTheInstallStartsNoSecondDownload) {
  ASSERT_EQ(Control("/__select/update"), "ok");
  InstallPause pause("reopened");
  Trainer trainer("install midway reopened");
  HWND other = nullptr;
  OpenAndCheck(trainer, other);
  EXPECT_EQ(trainer.Answer(IDYES), "发现最新版是否更新");
  ASSERT_TRUE(pause.Reached());
  PostMessageW(other, WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(other); }));
  OtherControls c = OpenAndCheck(trainer, other);
  EXPECT_EQ(trainer.Answer(IDYES), "发现最新版是否更新");
  EXPECT_TRUE(WaitFor([&] { return WindowText(c.label2) == "更新下载失败"; }))
      << WindowText(c.label2);
  pause.Release();
  ExpectRestarted(trainer);
  EXPECT_EQ(Control("/__log/update"), "/download.html -\n/New.exe bytes=0-\n")
      << "one download page, one download";
}

// A folder whose name holds characters outside GBK (a Korean or European user name): the
// paths stay UTF-16 from the program's own path to the start of the new program.
TEST(UpdateFlow, UpdatesInAFolderWhoseNameIsNotGbk) {
  ASSERT_EQ(Control("/__select/update"), "ok");
  const std::wstring folder =
      WideFromText(ProgramDirectory()) + L"\\run \uD55C\uAD6D\uC5B4 \u00C6r\u00F8 \u0153";
  Trainer trainer(folder, {}, true);
  HWND other = nullptr;
  OpenAndCheck(trainer, other);
  EXPECT_EQ(trainer.Answer(IDYES), "发现最新版是否更新");
  ASSERT_TRUE(trainer.Ended());
  EXPECT_EQ(trainer.ExitCode(), 0u);
  std::ifstream in(trainer.WidePath(L"marker.txt").c_str(), std::ios::binary);
  Text marker((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(TextLeft(marker, 8), "started ") << "the new program ran";
  EXPECT_EQ(WideFilesIn(folder), (std::vector<std::wstring>{L"New.exe", L"PlinthwoodX5-test.exe",
                                                            L"exit.txt", L"marker.txt"}));
}

// While the host drips the version text, the fetch waits without blocking the windows: the
// Other window paints and answers, the main window's timer goes on writing into the game,
// the disabled button starts no second check; the check ends by its limit of 20 s.
TEST(UpdateFlow, TheWindowsLiveWhileTheHostDrips) {
  ChildProcess game(GAME_EXE);
  ASSERT_NE(WaitForTopWindow(game.Id(), L"Quernhall"), nullptr);
  ASSERT_TRUE(AskGame(game.Id(), "pause").ok) << "only the trainer changes the task timer now";
  ASSERT_EQ(Control("/__select/drip"), "ok");
  Trainer trainer("drip");
  HWND main = trainer.WaitForWindow("PlinthwoodX5 v1.2");
  ASSERT_NE(main, nullptr);
  HWND taskBox = ControlAt(main, 168, 40);
  PostClick(taskBox);
  ASSERT_TRUE(WaitFor([&] { return AskGame(game.Id(), "values").task == 800000; }));

  HWND other = nullptr;
  OtherControls c = OpenAndCheck(trainer, other);
  const DWORD clicked = GetTickCount();
  ASSERT_TRUE(WaitFor([&] { return Control("/__checks/drip") == "1"; }));
  EXPECT_FALSE(IsWindowEnabled(c.button1));
  EXPECT_EQ(AskGame(game.Id(), "tick").task, 799999);
  EXPECT_TRUE(WaitFor([&] { return AskGame(game.Id(), "values").task == 800000; }))
      << "the timer ticks during the fetch";
  InvalidateRect(other, nullptr, TRUE);
  EXPECT_TRUE(WaitFor([&] { return !GetUpdateRect(other, nullptr, FALSE); })) << "painted";
  DWORD_PTR answer = 0;
  EXPECT_NE(SendMessageTimeoutW(other, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer), 0);
  // A real click on the disabled button, and a click message sent to it all the same.
  MouseClick(c.button1);
  PostClick(c.button1);
  EXPECT_EQ(FindTopWindow(trainer.Id(), "提示!", L"#32770"), nullptr) << "still checking";

  EXPECT_EQ(trainer.Answer(IDOK), "检查更新失败");
  // The limit is 20 s; the margin covers a busy machine.
  EXPECT_LT(GetTickCount() - clicked, 30000u);
  EXPECT_EQ(Control("/__checks/drip"), "1") << "the click while checking started nothing";
  EXPECT_TRUE(IsWindowEnabled(c.button1));
  EXPECT_TRUE(trainer.Running());
}

// A version text that never ends is refused at 1 MiB: the check fails, the memory stays.
TEST(UpdateFlow, AnEndlessDocumentIsRefused) {
  ASSERT_EQ(Control("/__select/endless"), "ok");
  Trainer trainer("endless");
  HWND other = nullptr;
  OtherControls c = OpenAndCheck(trainer, other);
  EXPECT_EQ(trainer.Answer(IDOK), "检查更新失败");
  PROCESS_MEMORY_COUNTERS memory{};
  ASSERT_TRUE(GetProcessMemoryInfo(trainer.Process(), &memory, sizeof(memory)));
  // 7.4 MiB measured; without the limit the body grows with every byte the host sends.
  EXPECT_LT(memory.PeakPagefileUsage, 64u * 1024 * 1024) << "bytes of the trainer's own";
  EXPECT_TRUE(IsWindowEnabled(c.button1));
  EXPECT_TRUE(trainer.Running());
}

// A DLL planted in the program's folder under a system DLL's name is never loaded, through a
// whole check and a refused update (fetch, download and signature check). Wine is made to
// search as Windows does for these names: it would load its own DLLs otherwise, wherever a
// file of that name lies.
TEST(UpdateFlow, APlantedDllIsNotLoaded) {
  const Text planted = ProgramDirectory() + "\\planted.txt";
  DeleteFileW(WideFromText(planted).c_str());
  SetEnvironmentVariableW(L"PLINTH_PLANT_MARKER", WideFromText(planted).c_str());
  {
    // The planted DLL leaves its marker wherever it loads.
    HMODULE module = LoadLibraryW(WindowsPath(PLANT_DLL).c_str());
    ASSERT_NE(module, nullptr);
    FreeLibrary(module);
    ASSERT_TRUE(FileExists(planted));
    DeleteFileW(WideFromText(planted).c_str());
  }
  // Wine takes the load order from the environment its processes start with, so the test
  // command sets it for the whole suite (CMakeLists.txt).
  wchar_t overrides[512] = {};
  GetEnvironmentVariableW(L"WINEDLLOVERRIDES", overrides, 512);
  ASSERT_NE(std::wstring(overrides).find(L"bcrypt,wininet,comctl32,shlwapi=n,b"),
            std::wstring::npos)
      << "Wine must search for these DLLs as Windows does";
  ASSERT_EQ(Control("/__select/swapped"), "ok");
  Trainer trainer("planted", [](const Text& folder) {
    for (const char* name : {"bcrypt.dll", "wininet.dll", "comctl32.dll", "shlwapi.dll"}) {
      CopyFileW(WindowsPath(PLANT_DLL).c_str(), WideFromText(folder + "\\" + name).c_str(), FALSE);
    }
  });
  HWND other = nullptr;
  OtherControls c = OpenAndCheck(trainer, other);
  EXPECT_EQ(trainer.Answer(IDYES), "发现最新版是否更新");
  EXPECT_TRUE(WaitFor([&] { return WindowText(c.label2) == "更新文件校验失败"; }))
      << WindowText(c.label2);
  SetEnvironmentVariableW(L"PLINTH_PLANT_MARKER", nullptr);
  EXPECT_FALSE(FileExists(planted)) << ReadFileText(planted);
  EXPECT_TRUE(trainer.Running());
}

// The Other window has no owner and is still modal: while it is open the main window takes
// no click, neither on its buttons nor on the hidden one, and its timer goes on writing into
// the game; once it is closed the main window is enabled, active and clickable again.
TEST(OtherWindow, IsModalForTheMainWindow) {
  ChildProcess game(GAME_EXE);
  ASSERT_NE(WaitForTopWindow(game.Id(), L"Quernhall"), nullptr);
  ASSERT_TRUE(AskGame(game.Id(), "pause").ok) << "only the trainer changes the task timer now";
  Trainer trainer("modal");
  HWND main = trainer.WaitForWindow("PlinthwoodX5 v1.2");
  ASSERT_NE(main, nullptr);
  HWND hidden = ControlAt(main, 160, 0);
  HWND readButton = ControlAt(main, 16, 126);
  HWND goldBox = ControlAt(main, 48, 24);
  HWND taskBox = ControlAt(main, 168, 40);
  ASSERT_TRUE(hidden && readButton && goldBox && taskBox);
  PostClick(taskBox);
  ASSERT_TRUE(WaitFor([&] { return AskGame(game.Id(), "values").task == 800000; }));

  HWND other = trainer.OpenOtherWindow();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(GetWindow(other, GW_OWNER), nullptr);
  EXPECT_FALSE(IsWindowEnabled(main));
  MouseClick(readButton);
  MouseClick(hidden);
  // The game's own tick runs the task timer down; the trainer's next tick puts it back.
  EXPECT_EQ(AskGame(game.Id(), "tick").task, 799999);
  EXPECT_TRUE(WaitFor([&] { return AskGame(game.Id(), "values").task == 800000; }))
      << "the timer ticks while the window is open";
  // The clicks came before that tick and were taken (or dropped) first.
  EXPECT_EQ(TextOf(goldBox), L"") << "no read";
  EXPECT_EQ(TopWindows(trainer.Id(), "其它").size(), 1u) << "no second Other window";
  EXPECT_TRUE(IsWindow(other));

  PostMessageW(other, WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(other); }));
  EXPECT_TRUE(IsWindowEnabled(main));
  DWORD thread = GetWindowThreadProcessId(main, nullptr);
  EXPECT_TRUE(WaitFor([&] {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    return GetGUIThreadInfo(thread, &info) && info.hwndActive == main;
  }));
  ASSERT_TRUE(ClickToFocus(readButton));
  EXPECT_TRUE(WaitFor([&] { return TextOf(goldBox) == L"1234.5"; })) << "the same click now reads";
  MouseClick(hidden);
  EXPECT_NE(trainer.WaitForWindow("其它"), nullptr) << "and the hidden button opens the window";
  EXPECT_TRUE(trainer.Running());
}

}  // namespace

// The update flow as a user goes through it: the trainer (its test build, which talks to the
// loopback update host and trusts the test key) is started in a folder of its own, the hidden
// button opens "其它", "检查更新" is clicked, the boxes titled "提示!" are answered, and the
// label, the bar, the files, the new program and the trainer's end are watched. The Other
// window's modality is tried with real mouse clicks, beside the stand-in game.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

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

// One trainer of the test build, started in a folder of its own (with a space in its name,
// as "Program Files" has).
class Trainer {
 public:
  explicit Trainer(const Text& name) : folder_(ConcatTexts(ProgramDirectory(), "\\run ", name)) {
    CreateDirectoryW(WideFromText(folder_).c_str(), nullptr);
    for (const char* file : {"New.exe", "New.exe.tmp", "marker.txt", "exit.txt"}) {
      DeleteFileW(WideFromText(Path(file)).c_str());
    }
    Text program = Path("PlinthwoodX5-test.exe");
    CopyFileW(WideFromText(ProgramDirectory() + "\\PlinthwoodX5-test.exe").c_str(),
              WideFromText(program).c_str(), FALSE);
    SetEnvironmentVariableW(L"PLINTH_UPDATE_MARKER", WideFromText(Path("marker.txt")).c_str());
    SetEnvironmentVariableW(L"PLINTH_EXIT_LOG", WideFromText(Path("exit.txt")).c_str());
    std::wstring commandLine = L"\"" + WideFromText(program) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       WideFromText(folder_).c_str(), &startup, &info)) {
      process_.Reset(info.hProcess);
      CloseHandle(info.hThread);
      id_ = info.dwProcessId;
    }
  }
  ~Trainer() {
    if (Running()) TerminateProcess(process_.Get(), 99);
  }

  Text Path(const Text& file) const { return ConcatTexts(folder_, "\\", file); }
  DWORD Id() const { return id_; }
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

void ExpectRestarted(Trainer& trainer) {
  ASSERT_TRUE(trainer.Ended());
  EXPECT_EQ(trainer.ExitCode(), 0u);
  EXPECT_EQ(ReadFileText(trainer.Path("exit.txt")), "ReleaseGlobals\n") << "the exit routine ran";
  EXPECT_EQ(ReadFileText(trainer.Path("marker.txt")),
            ConcatTexts("started ", trainer.Path("New.exe"), "\n"));
  EXPECT_EQ(FileSize(trainer.Path("New.exe")), MarkerSize());
  EXPECT_FALSE(FileExists(trainer.Path("New.exe.tmp")));
}

TEST(UpdateFlow, DownloadsChecksStartsTheNewProgramAndEnds) {
  const char* scenarios[] = {"update", "update-backslash"};
  for (const char* scenario : scenarios) {
    SCOPED_TRACE(scenario);
    ASSERT_EQ(Control(ConcatTexts("/__select/", scenario)), "ok");
    Trainer trainer(scenario);
    HWND other = nullptr;
    OpenAndCheck(trainer, other);
    EXPECT_EQ(trainer.Answer(IDYES), "发现最新版是否更新");
    ExpectRestarted(trainer);
  }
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
  EXPECT_TRUE(FileExists(trainer.Path("New.exe.tmp")));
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
  EXPECT_EQ(FileSize(trainer.Path("New.exe.tmp")), HeldBytes());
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
      {"current-space", "发现最新版是否更新", IDNO},  // compared byte for byte
      {"current-case", "发现最新版是否更新", IDNO},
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

// A Yes that ends without starting anything: the window says why and is ready again.
TEST(UpdateFlow, RefusesUnsafeOrUnverifiedUpdates) {
  struct Case {
    const char* scenario;
    Text label;
    bool downloaded;
  };
  const Case cases[] = {
      {"bad-signature", "更新文件校验失败", true}, {"no-signature", "更新文件校验失败", true},
      {"other-key", "更新文件校验失败", true},     {"name-parent", "更新信息无效", false},
      {"name-absolute", "更新信息无效", false},    {"name-slash", "更新信息无效", false},
      {"name-empty", "更新信息无效", false},       {"name-dots", "更新信息无效", false},
      {"address-file", "更新信息无效", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    ASSERT_EQ(Control(ConcatTexts("/__select/", c.scenario)), "ok");
    Trainer trainer(c.scenario);
    HWND other = nullptr;
    OtherControls controls = OpenAndCheck(trainer, other);
    EXPECT_EQ(trainer.Answer(IDYES), "发现最新版是否更新");
    EXPECT_TRUE(WaitFor([&] { return WindowText(controls.label2) == c.label; }))
        << WindowText(controls.label2);
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(controls.button1) != FALSE; }));
    EXPECT_EQ(WindowSize(other).cy, 125);
    EXPECT_EQ(Control(ConcatTexts("/__log/", c.scenario)),
              c.downloaded ? "/download.html -\n/New.exe bytes=0-\n" : "/download.html -\n");
    EXPECT_TRUE(trainer.Running());
    EXPECT_FALSE(FileExists(trainer.Path("New.exe"))) << "never kept unverified";
    EXPECT_FALSE(FileExists(trainer.Path("New.exe.tmp")));
    EXPECT_FALSE(FileExists(trainer.Path("marker.txt")));
    EXPECT_FALSE(FileExists(ProgramDirectory() + "\\New.exe")) << "nothing outside its folder";
    EXPECT_FALSE(FileExists(ProgramDirectory() + "\\New.exe.tmp"));
  }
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

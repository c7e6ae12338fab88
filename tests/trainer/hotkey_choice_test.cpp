// The locks' keys as a player chooses them: a right click on a lock's box, a key pressed in
// the dialog, the key tried in the stand-in game's window, and the settings file between runs.
// Each test has a settings folder of its own: APPDATA, which the trainer inherits, points
// into a new folder whose name holds characters that GBK has not.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

#include "tests/trainer/driver.h"

namespace {

const std::wstring kCaption = L"PlinthwoodX5 v1.2";
const std::wstring kDialogCaption = L"设置快捷键";

struct Game {
  Game() : process(GAME_EXE) {
    if (process.Started()) window = WaitForTopWindow(process.Id(), L"Quernhall");
  }
  GameValues Ask(const std::string& request) { return AskGame(process.Id(), request); }
  // Keys from the X server while the game's window has the keyboard, as a player presses them.
  void Press(const std::string& keys) {
    BringToFront(window);
    XKeys(keys);
  }
  ChildProcess process;
  HWND window = nullptr;
};

struct Trainer {
  Trainer() : process(TRAINER_EXE) {
    if (!process.Started()) return;
    window = WaitForTopWindow(process.Id(), kCaption);
    levelBox = ControlAt(window, 168, 16);
    taskBox = ControlAt(window, 168, 40);
  }
  bool Ready() const { return window && levelBox && taskBox; }
  void Close() {
    SendMessageW(window, WM_CLOSE, 0, 0);
    process.WaitForExit();
  }
  // A right click on the box: the dialog that it opens, in front.
  HWND OpenKeyDialog(HWND box) {
    BringToFront(window);
    XRightClick(box);
    HWND dialog = WaitForTopWindow(process.Id(), kDialogCaption, 20000);
    if (dialog != nullptr) BringToFront(dialog);
    return dialog;
  }
  ChildProcess process;
  HWND window = nullptr;
  HWND levelBox = nullptr, taskBox = nullptr;
};

// Everything the dialog says, line by line.
std::wstring DialogText(HWND dialog) {
  std::wstring text;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    text += TextOf(child) + L"\n";
  }
  return text;
}

bool DialogSays(HWND dialog, const std::wstring& part) {
  return WaitUntil([&] { return DialogText(dialog).find(part) != std::wstring::npos; }, 10000);
}

// The dialog gone and the main window active again, as the player sees it; only then has
// the keyboard a window again.
bool Closed(HWND dialog) {
  HWND owner = GetWindow(dialog, GW_OWNER);
  return WaitUntil([&] { return !IsWindow(dialog) && GetForegroundWindow() == owner; }, 10000);
}

// The pointer moved by the X server to the window's middle, waited for.
void PointerTo(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  const POINT middle{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  XMouseOver(window);
  WaitUntil(
      [&] {
        POINT at{};
        return GetCursorPos(&at) && at.x == middle.x && at.y == middle.y;
      },
      10000);
}

// The tooltip the box shows once the pointer rests on it (Wine shows tooltips only in the
// active window), waited for until it is `tip`; what was last seen otherwise.
std::wstring TooltipOf(const Trainer& trainer, HWND box, const std::wstring& tip) {
  BringToFront(trainer.window);
  // A tooltip shows when the pointer comes onto its box, and the right click left it there:
  // off the box first.
  PointerTo(trainer.window);
  PointerTo(box);
  std::wstring seen;
  WaitUntil(
      [&] {
        HWND shown = VisibleTooltipOf(trainer.process.Id());
        if (shown != nullptr) seen = TextOf(shown);
        return seen == tip;
      },
      10000);
  return seen;
}

// The names of the DLLs loaded in the process, lower case, one a line.
std::wstring LoadedModules(DWORD processId) {
  std::wstring names;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  MODULEENTRY32W module{};
  module.dwSize = sizeof(module);
  for (BOOL more = Module32FirstW(snapshot, &module); more;
       more = Module32NextW(snapshot, &module)) {
    std::wstring name = module.szModule;
    for (wchar_t& c : name) c = towlower(c);
    names += name + L"\n";
  }
  CloseHandle(snapshot);
  return names;
}

// The Unix path of a Windows one (Wine's own function; UTF-8 bytes, here as UTF-16 for a
// command line, which Wine gives a Unix program as UTF-8 again), or "".
std::wstring UnixPath(const std::wstring& path) {
  using Convert = char*(CDECL*)(const wchar_t*);
  auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (convert == nullptr) return L"";
  char* unix = convert(path.c_str());
  if (unix == nullptr) return L"";
  wchar_t wide[4096] = {};
  int count = MultiByteToWideChar(CP_UTF8, 0, unix, -1, wide, 4096);
  HeapFree(GetProcessHeap(), 0, unix);
  return count > 0 ? std::wstring(wide) : L"";
}

// Whether a new file can be made in the folder, tried with one that is taken away again.
bool FolderTakesNewFiles(const std::wstring& folder) {
  const std::wstring probe = folder + L"\\probe";
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// chattr sets or clears the folder's immutable flag, which holds even for root.
void SetImmutable(const std::wstring& folder, bool immutable) {
  RunUnixProgram(std::wstring(L"Z:\\usr\\bin\\chattr ") + (immutable ? L"+i" : L"-i") + L" \"" +
                 UnixPath(folder) + L"\"");
  WaitUntil([&] { return FolderTakesNewFiles(folder) != immutable; }, 10000);
}

// A chord sent by another program through SendInput (a remote desktop, an on-screen keyboard),
// which passes low-level keyboard hooks as the keyboard does, on Windows and Wine alike: the
// keys go down in order and come up in the reverse order. (Keys typed on the X keyboard do not
// do here: Wine's window manager takes Alt+F4 and Alt+Tab before any hook sees them.)
void SendChord(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  auto add = [&](WORD vk, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = flags;
    inputs.push_back(input);
  };
  for (WORD vk : keys) add(vk, 0);
  for (auto vk = std::rbegin(keys); vk != std::rend(keys); ++vk) add(*vk, KEYEVENTF_KEYUP);
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// A left click through the X server on a place of the window that none of `covers` lies over,
// as a player clicks on the game beside the trainer.
void ClickOnUncovered(HWND window, std::initializer_list<HWND> covers) {
  RECT rect{};
  GetWindowRect(window, &rect);
  const POINT places[] = {{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2},
                          {rect.left + 12, rect.bottom - 12},
                          {rect.right - 12, rect.bottom - 12},
                          {rect.left + 12, rect.top + 40},
                          {rect.right - 12, rect.top + 40}};
  for (const POINT& place : places) {
    bool covered = false;
    for (HWND cover : covers) {
      RECT over{};
      GetWindowRect(cover, &over);
      covered = covered || PtInRect(&over, place);
    }
    if (covered) continue;
    RunUnixProgram(L"Z:\\usr\\bin\\xdotool mousemove " + std::to_wstring(place.x) + L" " +
                   std::to_wstring(place.y) + L" click 1");
    return;
  }
  ADD_FAILURE() << "the window is covered all over";
}

class ChosenKeys : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t saved[32768];
    DWORD got = GetEnvironmentVariableW(L"APPDATA", saved, 32768);
    savedAppData_ = got > 0 && got < 32768 ? std::wstring(saved, got) : L"";
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    static int count = 0;
    appData_ = std::wstring(temp) + L"plinth-\u0151\u0e01-" +
               std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count);
    std::filesystem::remove_all(appData_);
    std::filesystem::create_directories(appData_);
    SetEnvironmentVariableW(L"APPDATA", appData_.c_str());
  }
  void TearDown() override {
    if (immutable_) SetImmutable(SettingsFolder(), false);
    SetEnvironmentVariableW(L"APPDATA", savedAppData_.empty() ? nullptr : savedAppData_.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(appData_, ignored);
  }
  std::filesystem::path SettingsFolder() const {
    return std::filesystem::path(appData_) / L"PlinthwoodX5";
  }
  // The settings file's bytes, or "(none)".
  std::string Settings() const {
    std::ifstream file(SettingsFolder() / L"settings.ini", std::ios::binary);
    if (!file) return "(none)";
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  void WriteSettings(const std::string& bytes) const {
    std::filesystem::create_directories(SettingsFolder());
    std::ofstream(SettingsFolder() / L"settings.ini", std::ios::binary) << bytes;
  }
  // The names in the settings folder, one a line.
  std::string FolderListing() const {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(SettingsFolder())) {
      names += entry.path().filename().string() + "\n";
    }
    return names;
  }
  // The settings folder can be read but no longer written.
  void MakeSettingsFolderImmutable() {
    immutable_ = true;
    SetImmutable(SettingsFolder(), true);
  }
  std::wstring appData_, savedAppData_;
  bool immutable_ = false;
};

TEST_F(ChosenKeys, CtrlShiftGBecomesTheTaskLocksKeyAndIsKeptForTheNextRun) {
  Game game;
  ASSERT_TRUE(game.Ask("pause").ok);
  auto trainer = std::make_unique<Trainer>();
  ASSERT_TRUE(trainer->Ready());
  HWND dialog = trainer->OpenKeyDialog(trainer->taskBox);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(DialogSays(dialog, L"任务时间不减"));
  EXPECT_TRUE(DialogSays(dialog, L"Ctrl+F1"));
  EXPECT_FALSE(IsWindowEnabled(trainer->window));  // modal
  XKeys("ctrl+shift+g");
  ASSERT_TRUE(Closed(dialog)) << TextOf(dialog);
  EXPECT_TRUE(IsWindowEnabled(trainer->window));
  EXPECT_EQ(Settings(), "TaskLock=Ctrl+Shift+G\r\nLevelLock=Ctrl+F2\r\n");
  EXPECT_EQ(FolderListing(), "settings.ini\n");  // no new file left beside it

  game.Press("ctrl+shift+g");
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(trainer->taskBox); }, 10000));
  EXPECT_EQ(game.Ask("values").task, 800000);
  // Ctrl+F1 is no longer the lock's; Ctrl+F2 still the level lock's.
  game.Press("ctrl+F1 ctrl+F2");
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(trainer->levelBox); }, 10000));
  EXPECT_TRUE(IsChecked(trainer->taskBox));
  const std::wstring tip = L"快捷键 Ctrl+Shift+G，右键单击更改";
  EXPECT_EQ(TooltipOf(*trainer, trainer->taskBox, tip), tip);

  trainer->Close();
  trainer = std::make_unique<Trainer>();
  ASSERT_TRUE(trainer->Ready());
  ASSERT_FALSE(IsChecked(trainer->taskBox));
  game.Press("ctrl+shift+g");
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(trainer->taskBox); }, 10000));
}

// The settings are read at every start: from the environment and one small file, with nothing
// of the shell or the common controls, whose libraries would make the window appear later.
TEST_F(ChosenKeys, ReadingTheSettingsLoadsNeitherShellNorCommonControls) {
  WriteSettings("TaskLock=Ctrl+Shift+G\r\nLevelLock=Ctrl+F2\r\n");
  Game game;
  ASSERT_TRUE(game.Ask("pause").ok);
  PointerTo(game.window);  // not over a lock's box, whose tooltip loads the common controls
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  RECT boxes{};
  GetWindowRect(trainer.levelBox, &boxes);
  RECT task{};
  GetWindowRect(trainer.taskBox, &task);
  UnionRect(&boxes, &boxes, &task);
  POINT pointer{};
  GetCursorPos(&pointer);
  ASSERT_FALSE(PtInRect(&boxes, pointer)) << "the game's window lies over the locks' boxes";
  // The window is shown once the keys are registered.
  const std::wstring modules = LoadedModules(trainer.process.Id());
  ASSERT_NE(modules.find(L"user32.dll"), std::wstring::npos) << "no module list";
  EXPECT_EQ(modules.find(L"shell32.dll"), std::wstring::npos);
  EXPECT_EQ(modules.find(L"comctl32.dll"), std::wstring::npos);
  game.Press("ctrl+shift+g");  // and they are the file's
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(trainer.taskBox); }, 10000));
}

TEST_F(ChosenKeys, EscKeepsTheKeyAndDeleteClearsIt) {
  Game game;
  ASSERT_TRUE(game.Ask("pause").ok);
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  HWND dialog = trainer.OpenKeyDialog(trainer.taskBox);
  ASSERT_NE(dialog, nullptr);
  XKeys("g");  // a letter alone is no key to take
  EXPECT_TRUE(DialogSays(dialog, L"请同时按住 Ctrl、Alt 或 Shift"));
  XKeys("shift+g");  // nor is a capital letter, which every program's typing needs
  EXPECT_TRUE(DialogSays(dialog, L"Shift 加这个键会让其它程序无法输入它"));
  EXPECT_TRUE(IsWindow(dialog));
  XKeys("Escape");
  ASSERT_TRUE(Closed(dialog));
  EXPECT_EQ(Settings(), "(none)");  // nothing changed, nothing written

  dialog = trainer.OpenKeyDialog(trainer.levelBox);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(DialogSays(dialog, L"关卡时间锁定为零"));
  EXPECT_TRUE(DialogSays(dialog, L"Ctrl+F2"));
  XKeys("Delete");
  ASSERT_TRUE(Closed(dialog));
  EXPECT_EQ(Settings(), "TaskLock=Ctrl+F1\r\nLevelLock=\r\n");
  // Ctrl+F2 is given back: another program may take it.
  EXPECT_TRUE(RegisterHotKey(nullptr, 7, MOD_CONTROL, VK_F2));
  UnregisterHotKey(nullptr, 7);

  game.Press("ctrl+F2 ctrl+F1");
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(trainer.taskBox); }, 10000));
  EXPECT_FALSE(IsChecked(trainer.levelBox));
  EXPECT_EQ(game.Ask("values").code, "01 05 04 88 6D 00");
  const std::wstring tip = L"无快捷键，右键单击设置";
  EXPECT_EQ(TooltipOf(trainer, trainer.levelBox, tip), tip);

  dialog = trainer.OpenKeyDialog(trainer.taskBox);  // Backspace clears as Delete does
  ASSERT_NE(dialog, nullptr);
  XKeys("BackSpace");
  ASSERT_TRUE(Closed(dialog));
  EXPECT_EQ(Settings(), "TaskLock=\r\nLevelLock=\r\n");
}

TEST_F(ChosenKeys, TheOtherLocksKeyAndAKeyHeldElsewhereAreRefused) {
  ASSERT_TRUE(RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_ALT, 'K'));
  Game game;
  ASSERT_TRUE(game.Ask("pause").ok);
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  HWND dialog = trainer.OpenKeyDialog(trainer.taskBox);
  ASSERT_NE(dialog, nullptr);
  XKeys("ctrl+F2");
  EXPECT_TRUE(DialogSays(dialog, L"Ctrl+F2 已是“关卡时间锁定为零”的快捷键"));
  EXPECT_FALSE(IsChecked(trainer.levelBox));  // the key went to the dialog, not to the lock
  XKeys("ctrl+alt+k");
  EXPECT_TRUE(DialogSays(dialog, L"Ctrl+Alt+K 已被其它程序占用"));
  EXPECT_TRUE(DialogSays(dialog, L"当前快捷键: Ctrl+F1"));
  XKeys("Escape");
  ASSERT_TRUE(Closed(dialog));
  EXPECT_EQ(Settings(), "(none)");
  game.Press("ctrl+F1");  // the old key stays
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(trainer.taskBox); }, 10000));
  UnregisterHotKey(nullptr, 1);
}

TEST_F(ChosenKeys, ABrokenLineKeepsItsDefaultAndTheFileIsLeftUntilAKeyChanges) {
  const std::string broken = "TaskLock=Ctrl+Banana\r\nLevelLock=shift+f7\r\n";
  WriteSettings(broken);
  Game game;
  ASSERT_TRUE(game.Ask("pause").ok);
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  game.Press("shift+F7 ctrl+F1");
  EXPECT_TRUE(
      WaitUntil([&] { return IsChecked(trainer.levelBox) && IsChecked(trainer.taskBox); }, 10000));
  EXPECT_EQ(Settings(), broken);

  HWND dialog = trainer.OpenKeyDialog(trainer.levelBox);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(DialogSays(dialog, L"Shift+F7"));
  XKeys("ctrl+shift+l");
  ASSERT_TRUE(Closed(dialog));
  EXPECT_EQ(Settings(), "TaskLock=Ctrl+F1\r\nLevelLock=Ctrl+Shift+L\r\n");  // rewritten whole
}

// A settings folder that can be read but not written (its immutable flag): the old file stays
// as it was, and nothing is left beside it.
TEST_F(ChosenKeys, AFailedSaveLeavesTheOldFileWhole) {
  const std::string old = "TaskLock=Ctrl+Alt+T\r\nLevelLock=Ctrl+F2\r\n";
  WriteSettings(old);
  MakeSettingsFolderImmutable();
  if (FolderTakesNewFiles(SettingsFolder())) {
    // tmpfs and overlay file systems have no such flag (the next test needs none).
    GTEST_SKIP() << "chattr +i does not hold on this file system";
  }
  Game game;
  ASSERT_TRUE(game.Ask("pause").ok);
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  HWND dialog = trainer.OpenKeyDialog(trainer.taskBox);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(DialogSays(dialog, L"当前快捷键: Ctrl+Alt+T"));
  XKeys("ctrl+shift+g");
  EXPECT_TRUE(DialogSays(dialog, L"无法保存"));
  EXPECT_TRUE(DialogSays(dialog, L"settings.ini"));  // where it would have gone
  XKeys("Escape");
  ASSERT_TRUE(Closed(dialog));
  EXPECT_EQ(Settings(), old);
  EXPECT_EQ(FolderListing(), "settings.ini\n");
  game.Press("ctrl+shift+g");  // this run has the new key
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(trainer.taskBox); }, 10000));
}

TEST_F(ChosenKeys, AFolderThatCannotBeWrittenKeepsTheKeyForThisRunOnly) {
  // A file where the settings folder would be: neither the folder nor a file in it can be made.
  std::ofstream(SettingsFolder(), std::ios::binary) << "not a folder";
  Game game;
  ASSERT_TRUE(game.Ask("pause").ok);
  auto trainer = std::make_unique<Trainer>();
  ASSERT_TRUE(trainer->Ready());
  HWND dialog = trainer->OpenKeyDialog(trainer->taskBox);
  ASSERT_NE(dialog, nullptr);
  XKeys("ctrl+shift+g");
  EXPECT_TRUE(DialogSays(dialog, L"无法保存"));
  EXPECT_TRUE(DialogSays(dialog, L"当前快捷键: Ctrl+Shift+G"));
  XKeys("Escape");
  ASSERT_TRUE(Closed(dialog));
  game.Press("ctrl+shift+g");
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(trainer->taskBox); }, 10000));

  trainer->Close();
  trainer = std::make_unique<Trainer>();
  ASSERT_TRUE(trainer->Ready());
  game.Press("ctrl+shift+g ctrl+F2");
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(trainer->levelBox); }, 10000));
  EXPECT_FALSE(IsChecked(trainer->taskBox));  // the chosen key was this run's only
  game.Press("ctrl+F1");
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(trainer->taskBox); }, 10000));
}

// The system's keys pressed while the dialog waits stay the system's: the Windows key's chords
// and Alt+Tab go by as if there were no dialog, Alt+F4 closes it as Esc does, and Ctrl+Space
// (the input method's) is refused. The settings file is left as it was, and the key too.
TEST_F(ChosenKeys, TheSystemsKeysStayTheSystems) {
  const std::string old = "TaskLock=Ctrl+Alt+T\r\nLevelLock=Ctrl+F2\r\n";
  WriteSettings(old);
  Game game;
  ASSERT_TRUE(game.Ask("pause").ok);
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  HWND dialog = trainer.OpenKeyDialog(trainer.taskBox);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(DialogSays(dialog, L"当前快捷键: Ctrl+Alt+T"));
  const std::wstring waiting = DialogText(dialog);

  SendChord({VK_LWIN, 'G'});
  SendChord({VK_LWIN, VK_F5});
  Sleep(1000);  // nothing is to happen: no refusal, no new key
  EXPECT_EQ(DialogText(dialog), waiting);

  SendChord({VK_CONTROL, VK_SPACE});
  EXPECT_TRUE(DialogSays(dialog, L"Ctrl+Space 用来开关输入法"));
  EXPECT_TRUE(DialogSays(dialog, L"当前快捷键: Ctrl+Alt+T"));

  SendChord({VK_MENU, VK_TAB});
  SendChord({VK_CONTROL, VK_ESCAPE});
  Sleep(1000);
  EXPECT_EQ(Settings(), old);
  if (IsWindow(dialog)) {  // Alt+Tab may have brought another window to the front
    EXPECT_TRUE(DialogSays(dialog, L"当前快捷键: Ctrl+Alt+T"));
  } else {
    dialog = trainer.OpenKeyDialog(trainer.taskBox);
    ASSERT_NE(dialog, nullptr);
  }

  BringToFront(dialog);
  SendChord({VK_MENU, VK_F4});
  ASSERT_TRUE(Closed(dialog));
  EXPECT_EQ(Settings(), old);
  game.Press("ctrl+alt+t");
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(trainer.taskBox); }, 10000));
}

// The player brings the game to the front while the dialog waits: the dialog ends as Esc ends
// it, leaves the game in front and takes no key any more.
TEST_F(ChosenKeys, TheDialogEndsWhenAnotherWindowComesToTheFront) {
  Game game;
  ASSERT_TRUE(game.Ask("pause").ok);
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  HWND dialog = trainer.OpenKeyDialog(trainer.levelBox);
  ASSERT_NE(dialog, nullptr);
  ClickOnUncovered(game.window, {trainer.window, dialog});
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }, 10000));
  EXPECT_TRUE(IsWindowEnabled(trainer.window));
  EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == game.window; }, 10000))
      << GetForegroundWindow();
  EXPECT_EQ(Settings(), "(none)");
  // The keys pressed in the game reach it and the trainer's hotkeys as before.
  game.Press("ctrl+F2");
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(trainer.levelBox); }, 10000));
  EXPECT_EQ(game.Ask("values").code, "90 90 90 90 90 90");
}

}  // namespace

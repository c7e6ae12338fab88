// The real trainer, driven as a user would, beside the stand-in game as a second process.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <thread>

#include "tests/trainer/driver.h"

namespace {

const std::wstring kCaption = L"PlinthwoodX5 v1.2";
const std::wstring kRunning = L"游戏已运行...";
const std::wstring kNotRunning = L"游戏未运行";
const std::wstring kUnknownBuild = L"游戏版本不符";
const std::wstring kNoAccess = L"无权访问游戏";
constexpr COLORREF kRed = 255;
constexpr COLORREF kGreen = 65280;
const std::string kUnpatched = "01 05 04 88 6D 00";
const std::string kNops = "90 90 90 90 90 90";

// The stand-in game, started and answering on its pipe, paused so that only what a test
// does moves its timers.
struct Game {
  // "other-build": a build of the game whose code the trainer does not know.
  explicit Game(const std::wstring& arguments = L"") : process(GAME_EXE, arguments) {
    if (process.Started()) WaitForTopWindow(process.Id(), L"Quernhall");
  }
  GameValues Ask(const std::string& request) { return AskGame(process.Id(), request); }
  ChildProcess process;
};

// The trainer's main window and its controls, found by their place.
struct Trainer {
  Trainer() : process(TRAINER_EXE) {
    if (!process.Started()) return;
    window = WaitForTopWindow(process.Id(), kCaption);
    levelBox = ControlAt(window, 168, 16);
    taskBox = ControlAt(window, 168, 40);
    goldBox = ControlAt(window, 48, 24);
    spiritsBox = ControlAt(window, 48, 61);
    stonesBox = ControlAt(window, 48, 94);
    readButton = ControlAt(window, 16, 126);
    saveButton = ControlAt(window, 88, 126);
    status = ControlAt(window, 192, 136);
  }
  bool Ready() const {
    return window && levelBox && taskBox && goldBox && spiritsBox && stonesBox && readButton &&
           saveButton && status;
  }
  std::wstring Boxes() const {
    return TextOf(goldBox) + L"|" + TextOf(spiritsBox) + L"|" + TextOf(stonesBox);
  }
  // Replaces a box's text by typing, as a user would, then moves the focus on so that the
  // box has taken every key and rewritten itself.
  void TypeInto(HWND box, const std::wstring& keys, HWND next) {
    ASSERT_TRUE(ClickToFocus(box));
    SendMessageW(box, EM_SETSEL, 0, -1);
    if (keys.empty()) {
      PressKey(VK_DELETE);
    } else {
      TypeText(keys);
    }
    ASSERT_TRUE(ClickToFocus(next));
  }
  ChildProcess process;
  HWND window = nullptr;
  HWND levelBox = nullptr, taskBox = nullptr;
  HWND goldBox = nullptr, spiritsBox = nullptr, stonesBox = nullptr;
  HWND readButton = nullptr, saveButton = nullptr, status = nullptr;
};

// Waits until the label shows in this colour (once the window manager has shown the window
// and the program has painted it).
bool ShowsInColour(HWND label, COLORREF colour) {
  return WaitUntil([&] { return CountPixelsOfColour(label, colour) > 10; }, 10000);
}

// Everything of the game's state that the trainer could write.
std::string StateOf(const GameValues& v) {
  return std::to_string(v.gold) + " " + std::to_string(v.spirits) + " " + std::to_string(v.stones) +
         " " + std::to_string(v.task) + " " + std::to_string(v.level) + " " + v.code;
}

// Every write the trainer can make: a save of changed boxes, both locks on and off, the task
// lock's timer.
void TryEveryWrite(Trainer& trainer, bool waitForTimerTick) {
  for (HWND box : {trainer.goldBox, trainer.spiritsBox, trainer.stonesBox}) {
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"42"));
  }
  Click(trainer.saveButton);
  Click(trainer.taskBox);
  Click(trainer.levelBox);
  if (waitForTimerTick) Sleep(10500);
  Click(trainer.levelBox);
  Click(trainer.levelBox);
}

TEST(TrainerWindow, IsLaidOutAsDesigned) {
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  RECT outer{};
  GetWindowRect(trainer.window, &outer);
  EXPECT_EQ(outer.right - outer.left, 292);
  EXPECT_EQ(outer.bottom - outer.top, 192);
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - 292) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - 192) / 2);
  LONG style = GetWindowLongW(trainer.window, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
  EXPECT_EQ(GetWindowLongW(trainer.window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(GetMenu(trainer.window), nullptr);
  // The client area shows the button face (Wine tells no other process a window's class).
  BringToFront(trainer.window);
  POINT spot{4, 170 - 8};  // below the group box, left of the status label
  ClientToScreen(trainer.window, &spot);
  HDC screen = GetDC(nullptr);
  DWORD start = GetTickCount();
  while (GetPixel(screen, spot.x, spot.y) != GetSysColor(COLOR_BTNFACE) &&
         GetTickCount() - start < 10000) {
    Sleep(50);  // until the window manager has shown it
  }
  EXPECT_EQ(GetPixel(screen, spot.x, spot.y), GetSysColor(COLOR_BTNFACE));
  ReleaseDC(nullptr, screen);

  // Positions in the client area; the group box's children count from its corner (8, 8).
  struct Control {
    int x, y, width, height;
    const wchar_t* className;
    const wchar_t* text;
  } controls[] = {
      {168, 40, 112, 16, L"Button", L"任务时间不减"},
      {168, 16, 120, 16, L"Button", L"关卡时间锁定为零"},
      {160, 0, 8, 8, L"Button", L"按钮"},
      {8, 8, 152, 152, L"Button", L"通常修改"},
      {8 + 8, 8 + 22, 32, 16, L"Static", L"金币:"},
      {8 + 40, 8 + 16, 104, 24, L"Edit", L""},
      {8 + 8, 8 + 54, 32, 24, L"Static", L"精灵:"},
      {8 + 40, 8 + 53, 104, 24, L"Edit", L""},
      {8 + 9, 8 + 89, 32, 16, L"Static", L"石头:"},
      {8 + 40, 8 + 86, 104, 24, L"Edit", L""},
      {8 + 8, 8 + 118, 64, 24, L"Button", L"读取数值"},
      {8 + 80, 8 + 118, 64, 24, L"Button", L"保存数值"},
      {160, 119, 56, 24, L"Static", L"游戏检测:"},
      {192, 136, 120, 24, L"Static", kNotRunning.c_str()},
  };
  int childCount = 0;
  for (HWND c = GetWindow(trainer.window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    ++childCount;
  }
  EXPECT_EQ(childCount, static_cast<int>(std::size(controls)));
  for (const Control& c : controls) {
    HWND control = ControlAt(trainer.window, c.x, c.y);
    ASSERT_NE(control, nullptr) << c.x << "," << c.y;
    RECT rect = ClientRectOf(control);
    EXPECT_EQ(rect.right - rect.left, c.width) << c.x << "," << c.y;
    EXPECT_EQ(rect.bottom - rect.top, c.height) << c.x << "," << c.y;
    EXPECT_EQ(_wcsicmp(ClassOf(control).c_str(), c.className), 0) << c.x << "," << c.y;
    EXPECT_EQ(TextOf(control), c.text) << c.x << "," << c.y;
    EXPECT_TRUE(IsWindowVisible(control)) << c.x << "," << c.y;
  }
  EXPECT_FALSE(IsChecked(trainer.taskBox));
  EXPECT_FALSE(IsChecked(trainer.levelBox));
}

TEST(TrainerWindow, CarriesItsIconInFiveSizes) {
  std::string path = TRAINER_EXE;
  std::wstring wide(path.begin(), path.end());
  if (path[0] == '/') wide = L"Z:" + wide;
  HMODULE exe = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(exe, nullptr);
  HRSRC group = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(group, nullptr);
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(exe, group)));
  ASSERT_NE(bytes, nullptr);
  // GRPICONDIR: reserved, type, count; then 14-byte entries (width, height, ..., bit count).
  WORD count = *reinterpret_cast<const WORD*>(bytes + 4);
  ASSERT_EQ(count, 5);
  const int sizes[] = {256, 48, 32, 24, 16};
  for (int i = 0; i < count; ++i) {
    const BYTE* entry = bytes + 6 + 14 * i;
    int width = entry[0] == 0 ? 256 : entry[0];
    EXPECT_EQ(width, sizes[i]);
    EXPECT_EQ(*reinterpret_cast<const WORD*>(entry + 6), 32) << sizes[i];
  }
  FreeLibrary(exe);
}

TEST(GameDetection, ShowsWhetherTheGameRunsWhenTheTrainerStarts) {
  struct Case {
    const char* name;
    bool game;
    const std::wstring& status;
    COLORREF colour;
    const wchar_t* boxesAfterRead;
  } cases[] = {
      {"game running", true, kRunning, kGreen, L"1234.5|300|7"},
      {"no game", false, kNotRunning, kRed, L"-0.1|-1|-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Game> game;
    if (c.game) game = std::make_unique<Game>();
    Trainer trainer;
    ASSERT_TRUE(trainer.Ready());
    if (game) {
      ASSERT_TRUE(game->Ask("pause").ok);
    }
    EXPECT_EQ(TextOf(trainer.status), c.status);
    BringToFront(trainer.window);
    EXPECT_TRUE(ShowsInColour(trainer.status, c.colour));
    COLORREF other = c.colour == kRed ? kGreen : kRed;
    EXPECT_EQ(CountPixelsOfColour(trainer.status, other), 0);

    Click(trainer.readButton);
    EXPECT_EQ(trainer.Boxes(), c.boxesAfterRead);
    // The boxes stay usable without a game.
    Click(trainer.saveButton);
    Click(trainer.taskBox);
    Click(trainer.levelBox);
    EXPECT_TRUE(IsChecked(trainer.taskBox) && IsChecked(trainer.levelBox));
  }
}

// Waits for the status, and says how long it took.
bool ShowsStatus(const Trainer& trainer, const std::wstring& status, DWORD waitMs,
                 DWORD* tookMs = nullptr) {
  const DWORD start = GetTickCount();
  const bool shown = WaitUntil([&] { return TextOf(trainer.status) == status; }, waitMs);
  if (tookMs != nullptr) *tookMs = GetTickCount() - start;
  return shown;
}

// A player's evening: the trainer first, then the game; the game ends and starts again.
TEST(GameFollowing, FindsTheGameWhenItStartsAndSeesItsEndAtOnce) {
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  EXPECT_EQ(TextOf(trainer.status), kNotRunning);

  auto game = std::make_unique<Game>();
  ASSERT_TRUE(game->process.Running());
  EXPECT_TRUE(ShowsStatus(trainer, kRunning, 2000)) << "found within 2 s of its window";
  BringToFront(trainer.window);
  EXPECT_TRUE(ShowsInColour(trainer.status, kGreen));
  ASSERT_TRUE(game->Ask("pause").ok);
  XKeys("ctrl+F1");
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(trainer.taskBox); }, 2000));
  EXPECT_EQ(game->Ask("values").task, 800000);
  Click(trainer.readButton);
  EXPECT_EQ(trainer.Boxes(), L"1234.5|300|7");

  // Its end is seen at once, and the handle to it goes: its identifier is free again.
  const DWORD endedId = game->process.Id();
  game->process.Kill();
  DWORD took = 0;
  EXPECT_TRUE(ShowsStatus(trainer, kNotRunning, 1000, &took));
  printf("[ info ] the end shown after %lu ms\n", static_cast<unsigned long>(took));
  EXPECT_TRUE(ShowsInColour(trainer.status, kRed));
  EXPECT_EQ(CountPixelsOfColour(trainer.status, kGreen), 0);
  game.reset();
  EXPECT_TRUE(IdentifierHandedOutAgain(endedId));
  Click(trainer.readButton);
  EXPECT_EQ(trainer.Boxes(), L"-0.1|-1|-1");
  XKeys("ctrl+F2");  // the level lock ticked with no game: nothing to write yet
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(trainer.levelBox); }, 2000));
  EXPECT_TRUE(trainer.process.Running());

  // Started again, the ticked locks apply to it at once: the task timer and the patch.
  Game again;
  ASSERT_TRUE(again.process.Running());
  EXPECT_TRUE(ShowsStatus(trainer, kRunning, 2000));
  ASSERT_TRUE(again.Ask("pause").ok);
  GameValues locked = again.Ask("values");
  EXPECT_EQ(locked.code, kNops);
  EXPECT_GT(locked.task, 790000);  // 800000 when found, less the game's ticks since
  EXPECT_EQ(again.Ask("tick").level, 0);
  EXPECT_TRUE(IsChecked(trainer.levelBox));
  EXPECT_TRUE(IsChecked(trainer.taskBox));
}

// Only a process of the game's name and build is ever held: a program of another name and a
// game of another build stay untouched, whatever the locks ask, and the status does not
// flicker while they run.
TEST(GameFollowing, NeverHoldsAnotherProgramOrBuild) {
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  Click(trainer.taskBox);
  Click(trainer.levelBox);

  // The stand-in game under another name.
  wchar_t folder[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
  const std::wstring renamed = std::wstring(folder) + L"Quernhall-renamed.exe";
  ASSERT_TRUE(CopyFileW(WindowsPath(GAME_EXE).c_str(), renamed.c_str(), FALSE));
  {
    ChildProcess other(std::string(renamed.begin(), renamed.end()));
    ASSERT_TRUE(other.Started());
    ASSERT_TRUE(AskGame(other.Id(), "pause").ok);
    const std::string before = StateOf(AskGame(other.Id(), "values"));
    Sleep(2500);
    EXPECT_EQ(TextOf(trainer.status), kNotRunning);
    TryEveryWrite(trainer, false);
    EXPECT_EQ(StateOf(AskGame(other.Id(), "values")), before);
  }
  DeleteFileW(renamed.c_str());

  // Another build, started while both locks are ticked.
  if (!IsChecked(trainer.taskBox)) Click(trainer.taskBox);
  if (!IsChecked(trainer.levelBox)) Click(trainer.levelBox);
  Game other(L"other-build");
  ASSERT_TRUE(other.Ask("pause").ok);
  EXPECT_TRUE(ShowsStatus(trainer, kUnknownBuild, 15000));
  const std::string before = StateOf(other.Ask("values"));
  int changes = 0;
  for (int look = 0; look < 30; ++look) {
    if (TextOf(trainer.status) != kUnknownBuild) ++changes;
    Sleep(100);
  }
  EXPECT_EQ(changes, 0);
  TryEveryWrite(trainer, false);
  EXPECT_EQ(StateOf(other.Ask("values")), before);
  other.process.Kill();
  EXPECT_TRUE(ShowsStatus(trainer, kNotRunning, 1000));
}

// The game ends while the level lock changes its code: the trainer goes on, and the next game
// gets what the box shows.
TEST(GameFollowing, AGameEndedDuringALevelLockClick) {
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  {
    Game game(L"spin");  // each click takes a while: the game's threads are held still
    ASSERT_TRUE(ShowsStatus(trainer, kRunning, 2000));
    std::thread ender([&] {
      Sleep(300);
      TerminateProcess(game.process.Handle(), 1);
    });
    while (WaitForSingleObject(game.process.Handle(), 0) == WAIT_TIMEOUT) Click(trainer.levelBox);
    ender.join();
    Click(trainer.levelBox);  // one more, after the end
  }
  EXPECT_TRUE(ShowsStatus(trainer, kNotRunning, 1000));
  EXPECT_TRUE(trainer.process.Running());
  Game next;
  ASSERT_TRUE(ShowsStatus(trainer, kRunning, 2000));
  EXPECT_EQ(next.Ask("values").code, IsChecked(trainer.levelBox) ? kNops : kUnpatched);
}

// Whether the window shows this tooltip once the pointer rests on the control (Wine shows
// tooltips only in the active window).
testing::AssertionResult ShowsTooltip(const Trainer& trainer, HWND control,
                                      const std::wstring& tip) {
  BringToFront(trainer.window);
  XMouseOver(control);
  std::wstring seen;
  if (WaitUntil(
          [&] {
            HWND shown = VisibleTooltipOf(trainer.process.Id());
            seen = shown != nullptr ? TextOf(shown) : L"(none)";
            return seen == tip;
          },
          10000)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "the tooltip shown: " << testing::PrintToString(seen);
}

// A game started as administrator cannot be opened by a trainer started as a user: the
// stand-in lets others only read it. The trainer says so, and nothing reaches the game.
TEST(GameDetection, AGameThatMayNotBeOpenedIsSaidSoAndNeverTouched) {
  Game game(L"locked");
  ASSERT_TRUE(game.process.Running());
  ASSERT_TRUE(game.Ask("pause").ok);
  const std::string before = StateOf(game.Ask("values"));
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  EXPECT_EQ(TextOf(trainer.status), kNoAccess);
  BringToFront(trainer.window);
  EXPECT_TRUE(ShowsInColour(trainer.status, kRed));
  EXPECT_EQ(CountPixelsOfColour(trainer.status, kGreen), 0);
  // The remedy, where the player looks.
  EXPECT_TRUE(ShowsTooltip(trainer, trainer.status,
                           L"游戏以管理员身份运行，本程序无权访问它：请以管理员身份启动本程序"));

  Click(trainer.readButton);
  EXPECT_EQ(trainer.Boxes(), L"-0.1|-1|-1");  // as for a game not found
  TryEveryWrite(trainer, false);
  XKeys("ctrl+F1 ctrl+F2");
  EXPECT_TRUE(WaitUntil([&] { return !IsChecked(trainer.taskBox); }, 10000));
  EXPECT_EQ(StateOf(game.Ask("values")), before);
  SendMessageW(trainer.window, WM_CLOSE, 0, 0);
  EXPECT_EQ(trainer.process.WaitForExit(), 0u);
  EXPECT_EQ(StateOf(game.Ask("values")), before);
}

TEST(ResourceEditor, ReadsAndSavesTheGameCounters) {
  Game game;
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  ASSERT_TRUE(game.Ask("pause").ok);
  Click(trainer.readButton);
  EXPECT_EQ(trainer.Boxes(), L"1234.5|300|7");
  // Saved unchanged, every counter comes back as it was, the gold's tenth included.
  ASSERT_TRUE(game.Ask("set 1 2 3").ok);
  Click(trainer.saveButton);
  GameValues saved = game.Ask("values");
  EXPECT_EQ(saved.gold, 12345);
  EXPECT_EQ(saved.spirits, 300);
  EXPECT_EQ(saved.stones, 7);

  BringToFront(trainer.window);
  struct Case {
    int box;  // 1 gold, 2 spirits, 3 stones
    const wchar_t* typed;
    std::int32_t saved;
  } cases[] = {
      {1, L"12.9", 129},
      {1, L"-12.9", -129},
      {1, L"12.95", 129},
      {1, L"2.3", 23},
      {1, L"1000000000", static_cast<std::int32_t>(10000000000LL & 0xFFFFFFFF)},
      {1, L"", 0},
      {2, L"12.9", 12},
      {2, L"-12.9", -12},
      {2, L"2147483648", INT32_MIN},
      {2, L"", 0},
      {3, L"7", 7},
      {3, L"", 0},
  };
  HWND boxes[] = {trainer.goldBox, trainer.spiritsBox, trainer.stonesBox};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "box " << c.box << " typed \"" << c.typed << '"');
    ASSERT_TRUE(game.Ask("set 111 222 333").ok);
    Click(trainer.readButton);
    HWND box = boxes[c.box - 1];
    trainer.TypeInto(box, c.typed, c.box == 1 ? trainer.stonesBox : trainer.goldBox);
    Click(trainer.saveButton);
    GameValues values = game.Ask("values");
    std::int32_t got[] = {values.gold, values.spirits, values.stones};
    std::int32_t untouched[] = {111, 222, 333};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(got[i], i == c.box - 1 ? c.saved : untouched[i]) << "counter " << i + 1;
    }
  }
  // A counter the box cannot hold as typed is still shown whole when read.
  ASSERT_TRUE(game.Ask("set -2147483648 -2147483648 1").ok);
  Click(trainer.readButton);
  EXPECT_EQ(trainer.Boxes(), L"-214748364.8|-2147483648|1");
}

TEST(ResourceEditor, BoxesTakeNumbersOnly) {
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  BringToFront(trainer.window);
  // Every case leaves text in the box before it loses the focus, so that the caret's move to
  // the start (Home) shows that every key typed before has been taken.
  struct Case {
    const wchar_t* typed;
    const wchar_t* pasted;
    const wchar_t* beforeFocusLoss;  // as typed, and pasted without a filter
    const wchar_t* afterFocusLoss;
  } cases[] = {
      {L"12a.5b", nullptr, L"12.5", L"12.5"},  // letters are dropped as they are typed
      {L"7abc+,/ ", nullptr, L"7", L"7"},
      {L"123456789012", nullptr, L"1234567890", L"1234567890"},  // ten characters at most
      {L"12.50", nullptr, L"12.50", L"12.5"},
      {L"007", nullptr, L"007", L"7"},
      {L"0", nullptr, L"0", L""},
      {L"-", nullptr, L"-", L""},
      {L"-12.9", nullptr, L"-12.9", L"-12.9"},
      {L"", L"abc", L"abc", L""},  // a paste passes unfiltered; losing the focus empties it
      {L"12", L"abc", L"12abc", L"12"},
      {L"", L"123456789012345", L"1234567890", L"1234567890"},
  };
  HWND boxes[] = {trainer.goldBox, trainer.spiritsBox, trainer.stonesBox};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "typed \"" << c.typed << "\" pasted \"" << (c.pasted ? c.pasted : L"") << '"');
    HWND box = boxes[n++ % 3];
    HWND other = box == trainer.goldBox ? trainer.stonesBox : trainer.goldBox;
    ASSERT_TRUE(ClickToFocus(box));
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));  // caret at 0, no text
    TypeText(c.typed);
    if (c.pasted) {
      PutOnClipboard(c.pasted);
      PressKey('V', true);
    }
    PressKey(VK_HOME);
    DWORD start = GetTickCount();
    // Text first: once there is text, a caret at 0 can only come from Home.
    while ((TextOf(box).empty() || LOWORD(SendMessageW(box, EM_GETSEL, 0, 0)) != 0) &&
           GetTickCount() - start < 10000) {
      Sleep(20);
    }
    EXPECT_EQ(TextOf(box), c.beforeFocusLoss);
    ASSERT_TRUE(ClickToFocus(other));
    EXPECT_EQ(TextOf(box), c.afterFocusLoss);
  }
}

TEST(TimeLocks, TaskLockWritesAtOnceThenEveryTenSecondsUntilCleared) {
  Game game;
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  ASSERT_TRUE(game.Ask("pause").ok);
  Click(trainer.taskBox);
  ASSERT_TRUE(IsChecked(trainer.taskBox));
  EXPECT_EQ(game.Ask("values").task, 800000);  // at once
  EXPECT_EQ(game.Ask("tick").task, 799999);
  DWORD start = GetTickCount();
  while (game.Ask("values").task != 800000 && GetTickCount() - start < 30000) Sleep(100);
  DWORD waited = GetTickCount() - start;
  EXPECT_EQ(game.Ask("values").task, 800000);  // written again by the timer
  EXPECT_GE(waited, 9000u);                    // one whole period after the tick of the box

  Click(trainer.taskBox);
  ASSERT_FALSE(IsChecked(trainer.taskBox));
  EXPECT_EQ(game.Ask("tick").task, 799999);
  Sleep(11000);  // past the next period: cleared, the lock writes no more
  EXPECT_EQ(game.Ask("values").task, 799999);
}

TEST(TimeLocks, LevelLockPatchesTheGamesCodeAndClearingRestoresIt) {
  Game game;
  auto trainer = std::make_unique<Trainer>();
  ASSERT_TRUE(trainer->Ready());
  ASSERT_TRUE(game.Ask("pause").ok);
  GameValues before = game.Ask("values");
  EXPECT_EQ(before.code, kUnpatched);
  EXPECT_EQ(game.Ask("tick").level, before.level + 1);  // the game's own instruction runs it up

  Click(trainer->levelBox);
  GameValues locked = game.Ask("values");
  EXPECT_EQ(locked.level, 0);
  EXPECT_EQ(locked.code, kNops);
  game.Ask("tick");
  EXPECT_EQ(game.Ask("tick").level, 0);  // the timer stands still

  ASSERT_TRUE(game.Ask("set 5 5 5").ok);
  Click(trainer->levelBox);
  GameValues cleared = game.Ask("values");
  EXPECT_EQ(cleared.code, kUnpatched);
  EXPECT_EQ(cleared.level, 0);           // clearing does not touch the timer
  EXPECT_EQ(game.Ask("tick").level, 1);  // and it runs again

  // Closing the trainer gives the game its own code back: the timer runs on without it.
  Click(trainer->levelBox);
  ASSERT_EQ(game.Ask("values").code, kNops);
  SendMessageW(trainer->window, WM_CLOSE, 0, 0);
  EXPECT_EQ(trainer->process.WaitForExit(), 0u);
  trainer.reset();
  GameValues after = game.Ask("tick");
  EXPECT_EQ(after.code, kUnpatched);
  EXPECT_EQ(after.level, 1);

  // A trainer closed with the box clear leaves the code as it is.
  Trainer second;
  ASSERT_TRUE(second.Ready());
  SendMessageW(second.window, WM_CLOSE, 0, 0);
  EXPECT_EQ(second.process.WaitForExit(), 0u);
  EXPECT_EQ(game.Ask("values").code, kUnpatched);
}

// A game thread runs the code site in a tight loop while the lock is toggled: the code never
// changes under it (the game would fault with a privileged instruction, running the middle of
// an instruction), and the box always says what the code holds.
TEST(TimeLocks, LevelLockNeverChangesTheCodeUnderARunningThread) {
  Game game(L"spin");
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  ASSERT_TRUE(game.Ask("pause").ok);
  constexpr int kToggles = 1000;
  int changed = 0, toggles = 0;
  const DWORD start = GetTickCount();
  for (; toggles < kToggles && game.process.Running(); ++toggles) {
    const bool before = IsChecked(trainer.levelBox);
    Click(trainer.levelBox);
    if (IsChecked(trainer.levelBox) != before) ++changed;
  }
  DWORD exitCode = game.process.WaitForExit(500);
  EXPECT_EQ(exitCode, static_cast<DWORD>(STILL_ACTIVE))
      << std::hex << "the game ended with " << exitCode << std::dec << " after " << toggles
      << " toggles";
  ASSERT_TRUE(game.process.Running());
  EXPECT_GT(changed, kToggles / 2);  // the site is clear of the thread often enough
  GameValues values = game.Ask("values");
  EXPECT_EQ(values.code, IsChecked(trainer.levelBox) ? kNops : kUnpatched);
  printf("[ info ] %d of %d toggles changed the code under the spinning thread, in %lu ms\n",
         changed, kToggles, static_cast<unsigned long>(GetTickCount() - start));
}

// A game thread that never leaves the middle of the code site, and one that no program may
// suspend (as anti-cheat software guards them): the code is never written around them, the
// level timer is not touched, the box goes back and the status's tooltip says why.
TEST(TimeLocks, LevelLockLeavesTheCodeOfAThreadItCannotWriteAround) {
  struct Case {
    const wchar_t* game;
    const wchar_t* tip;
  } cases[] = {
      {L"stuck", L"关卡时间未能锁定：游戏的线程一直停在要改的代码上，请稍后再试"},
      {L"guarded", L"关卡时间未能锁定：无法暂停游戏的全部线程，游戏代码未改动"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.game);
    Game game(c.game);
    Trainer trainer;
    ASSERT_TRUE(trainer.Ready());
    ASSERT_TRUE(game.Ask("pause").ok);
    game.Ask("tick");
    const GameValues before = game.Ask("values");
    ASSERT_NE(before.level, 0);
    // A click of the mouse: the box's handler has run once the tip is there.
    BringToFront(trainer.window);
    MouseClick(trainer.levelBox);
    EXPECT_TRUE(ShowsTooltip(trainer, trainer.status, c.tip));
    EXPECT_FALSE(IsChecked(trainer.levelBox));
    GameValues after = game.Ask("values");
    EXPECT_EQ(after.code, kUnpatched);
    EXPECT_EQ(after.level, before.level);  // nothing happened
    EXPECT_TRUE(game.process.Running());
    EXPECT_EQ(TextOf(trainer.status), kRunning);
    // Again (the box's own message).
    Click(trainer.levelBox);
    EXPECT_FALSE(IsChecked(trainer.levelBox));
    EXPECT_EQ(StateOf(game.Ask("values")), StateOf(after));
  }
}

TEST(GameAccess, AGameThatEndsIsWrittenNoMoreAndTheNextOneIsHeld) {
  auto game = std::make_unique<Game>();
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  ASSERT_TRUE(game->Ask("pause").ok);
  Click(trainer.levelBox);
  ASSERT_EQ(game->Ask("values").code, kNops);
  game.reset();  // the game ends
  ASSERT_TRUE(ShowsStatus(trainer, kNotRunning, 1000));
  Click(trainer.readButton);
  EXPECT_EQ(trainer.Boxes(), L"-0.1|-1|-1");
  EXPECT_TRUE(IsChecked(trainer.levelBox));  // nothing was written at its end

  Game next;
  ASSERT_TRUE(ShowsStatus(trainer, kRunning, 2000));
  ASSERT_TRUE(next.Ask("pause").ok);
  EXPECT_EQ(next.Ask("values").code, kNops);  // the lock left ticked
  TryEveryWrite(trainer, false);
  GameValues written = next.Ask("values");
  EXPECT_EQ(written.gold, 420);
  EXPECT_EQ(written.task, 800000);
  // Closed with the lock on, it gives this game its code back.
  if (!IsChecked(trainer.levelBox)) Click(trainer.levelBox);
  ASSERT_EQ(next.Ask("values").code, kNops);
  SendMessageW(trainer.window, WM_CLOSE, 0, 0);
  EXPECT_EQ(trainer.process.WaitForExit(), 0u);
  EXPECT_EQ(next.Ask("values").code, kUnpatched);
}

TEST(GameBuild, AnotherBuildIsShownAndNeverWritten) {
  Game game(L"other-build");
  ASSERT_TRUE(game.Ask("pause").ok);
  GameValues before = game.Ask("values");
  ASSERT_EQ(before.code, "FF 05 04 88 6D 00");
  EXPECT_EQ(game.Ask("tick").level, before.level + 1);  // its own code runs the timer up
  before = game.Ask("values");

  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  EXPECT_EQ(TextOf(trainer.status), kUnknownBuild);
  BringToFront(trainer.window);
  EXPECT_TRUE(ShowsInColour(trainer.status, kRed));
  EXPECT_EQ(CountPixelsOfColour(trainer.status, kGreen), 0);
  Click(trainer.readButton);  // reads still show what is there
  EXPECT_EQ(trainer.Boxes(), L"1234.5|300|7");

  TryEveryWrite(trainer, true);
  ASSERT_TRUE(IsChecked(trainer.taskBox) && IsChecked(trainer.levelBox));
  XKeys("ctrl+F1 ctrl+F2");  // the keys run the same handlers
  EXPECT_TRUE(WaitUntil([&] { return !IsChecked(trainer.taskBox) && !IsChecked(trainer.levelBox); },
                        10000));
  EXPECT_EQ(StateOf(game.Ask("values")), StateOf(before));
}

// Ctrl+F1 and Ctrl+F2 toggle the locks from the game's own window, as clicks on the boxes do.
TEST(Hotkeys, ToggleBothLocksFromTheGamesWindow) {
  Game game;
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  ASSERT_TRUE(game.Ask("pause").ok);
  HWND gameWindow = WaitForTopWindow(game.process.Id(), L"Quernhall");
  BringToFront(gameWindow);
  ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == gameWindow; }, 10000));

  XKeys("ctrl+F1");
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(trainer.taskBox); }, 10000));
  EXPECT_EQ(game.Ask("values").task, 800000);
  EXPECT_EQ(game.Ask("tick").task, 799999);
  XKeys("ctrl+F2");
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(trainer.levelBox); }, 10000));
  GameValues locked = game.Ask("values");
  EXPECT_EQ(locked.code, kNops);
  EXPECT_EQ(locked.level, 0);
  // The task lock's timer runs as after a click: written again one period later.
  EXPECT_TRUE(WaitUntil([&] { return game.Ask("values").task == 800000; }, 15000));

  XKeys("ctrl+F1");
  EXPECT_TRUE(WaitUntil([&] { return !IsChecked(trainer.taskBox); }, 10000));
  XKeys("ctrl+F2");
  EXPECT_TRUE(WaitUntil([&] { return !IsChecked(trainer.levelBox); }, 10000));
  EXPECT_EQ(game.Ask("values").code, kUnpatched);
  EXPECT_EQ(GetForegroundWindow(), gameWindow);  // the game kept the keyboard
  EXPECT_EQ(game.Ask("tick").task, 799999);      // the timer's writes have stopped

  // Each box names its key in a tooltip.
  EXPECT_TRUE(ShowsTooltip(trainer, trainer.taskBox, L"快捷键 Ctrl+F1，右键单击更改"));
}

// A key that another program holds leaves its box to the mouse; the other key still works.
TEST(Hotkeys, AKeyHeldElsewhereLeavesTheBoxToTheMouse) {
  ASSERT_TRUE(RegisterHotKey(nullptr, 1, MOD_CONTROL, VK_F2));
  Game game;
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  ASSERT_TRUE(game.Ask("pause").ok);
  BringToFront(WaitForTopWindow(game.process.Id(), L"Quernhall"));
  XKeys("ctrl+F2 ctrl+F1");
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(trainer.taskBox); }, 10000));
  EXPECT_FALSE(IsChecked(trainer.levelBox));
  EXPECT_EQ(game.Ask("values").code, kUnpatched);
  Click(trainer.levelBox);
  EXPECT_EQ(game.Ask("values").code, kNops);

  EXPECT_TRUE(
      ShowsTooltip(trainer, trainer.levelBox, L"快捷键 Ctrl+F2 已被其它程序占用，右键单击更改"));
  UnregisterHotKey(nullptr, 1);
}

// A key that is taken when the trainer starts and freed a moment later, as the trainer that
// an update replaces frees its keys when it ends: the new trainer takes it then.
TEST(Hotkeys, AKeyFreedSoonAfterTheStartIsTaken) {
  ASSERT_TRUE(RegisterHotKey(nullptr, 1, MOD_CONTROL, VK_F1));
  Game game;
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  ASSERT_TRUE(game.Ask("pause").ok);
  UnregisterHotKey(nullptr, 1);
  Sleep(1500);
  BringToFront(WaitForTopWindow(game.process.Id(), L"Quernhall"));
  XKeys("ctrl+F1");
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(trainer.taskBox); }, 10000));
  EXPECT_EQ(game.Ask("values").task, 800000);
  EXPECT_TRUE(ShowsTooltip(trainer, trainer.taskBox, L"快捷键 Ctrl+F1，右键单击更改"));
}

TEST(Shutdown, ClosingTheMainWindowEndsTheProgram) {
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  Click(trainer.taskBox);  // a running timer does not keep the program alive
  SendMessageW(trainer.window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(trainer.process.WaitForExit(), 0u);
  EXPECT_FALSE(IsWindow(trainer.window));
}

TEST(Locale, TextsReadRightUnderANonChineseLocale) {
  // The trainer starts under this program's locale (the ctest entry win.trainer_e2e_locale).
  if (GetACP() == 936) GTEST_SKIP() << "needs a locale whose code page is not GBK";
  Game game;
  Trainer trainer;
  ASSERT_TRUE(trainer.Ready());
  EXPECT_EQ(TextOf(trainer.window), kCaption);
  EXPECT_EQ(TextOf(trainer.status), kRunning);
  EXPECT_EQ(TextOf(trainer.readButton), L"读取数值");
}

}  // namespace

// The shipped 32-bit PlinthwoodX5.exe, driven as a user would, beside the stand-in game as a
// second process. Where 32-bit programs only run through qemu each start costs about 50 s,
// so one trainer start carries every check; they follow one another as a user's session.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>

#include "tests/trainer/driver.h"

namespace {

const std::wstring kCaption = L"PlinthwoodX5 v1.2";
constexpr COLORREF kRed = 255;
constexpr COLORREF kGreen = 65280;
const std::string kUnpatched = "01 05 04 88 6D 00";
const std::string kNops = "90 90 90 90 90 90";
// A 32-bit start through qemu takes about 50 s, and much more on a busy machine.
constexpr DWORD kStartMs = 600000;

TEST(Win32Trainer, ASessionBesideTheRunningGame) {
  ChildProcess game(GAME_EXE);
  ASSERT_TRUE(game.Started());
  ASSERT_NE(WaitForTopWindow(game.Id(), L"Quernhall"), nullptr);
  ChildProcess trainer(TRAINER32_EXE);
  ASSERT_TRUE(trainer.Started());
  HWND window = WaitForTopWindow(trainer.Id(), kCaption, kStartMs);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(AskGame(game.Id(), "pause").ok);  // only what the test does moves the timers
  HWND levelBox = ControlAt(window, 168, 16);
  HWND taskBox = ControlAt(window, 168, 40);
  HWND goldBox = ControlAt(window, 48, 24);
  HWND spiritsBox = ControlAt(window, 48, 61);
  HWND stonesBox = ControlAt(window, 48, 94);
  HWND readButton = ControlAt(window, 16, 126);
  HWND saveButton = ControlAt(window, 88, 126);
  HWND status = ControlAt(window, 192, 136);
  ASSERT_TRUE(levelBox && taskBox && goldBox && spiritsBox && stonesBox && readButton &&
              saveButton && status);
  auto boxes = [&] {
    return TextOf(goldBox) + L"|" + TextOf(spiritsBox) + L"|" + TextOf(stonesBox);
  };
  auto ask = [&](const char* request) { return AskGame(game.Id(), request); };

  // Detection: found at start-up, shown in green.
  EXPECT_EQ(TextOf(status), L"游戏已运行...");
  BringToFront(window);
  EXPECT_TRUE(WaitUntil([&] { return CountPixelsOfColour(status, kGreen) > 10; }));
  EXPECT_EQ(CountPixelsOfColour(status, kRed), 0);

  // Read, then an unchanged save: the gold comes back with its tenth.
  Click(readButton);
  EXPECT_EQ(boxes(), L"1234.5|300|7");
  ASSERT_TRUE(ask("set 1 2 3").ok);
  Click(saveButton);
  GameValues saved = ask("values");
  EXPECT_EQ(saved.gold, 12345);
  EXPECT_EQ(saved.spirits, 300);
  EXPECT_EQ(saved.stones, 7);

  // Typed numbers: the box's filter (a subclass procedure of the 32-bit program), the
  // truncation and the tenths, where x87 and SSE2 arithmetic could part.
  struct Case {
    int box;  // 1 gold, 2 spirits, 3 stones
    const wchar_t* typed;
    const wchar_t* shown;  // after the box lost the focus
    std::int32_t saved;
  } cases[] = {
      {1, L"2.3", L"2.3", 23},  // 2.3 * 10 is 22.999999999999996 in binary
      {1, L"12a.95", L"12.95", 129},
      {1, L"-12.9", L"-12.9", -129},
      {1, L"1000000000", L"1000000000", static_cast<std::int32_t>(10000000000LL & 0xFFFFFFFF)},
      {2, L"12.9", L"12.9", 12},
      {2, L"2147483648", L"2147483648", INT32_MIN},
      {3, L"007", L"7", 7},
      {3, L"", L"", 0},
  };
  HWND boxFor[] = {goldBox, spiritsBox, stonesBox};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "box " << c.box << " typed \"" << c.typed << '"');
    ASSERT_TRUE(ask("set 111 222 333").ok);
    Click(readButton);
    HWND box = boxFor[c.box - 1];
    ASSERT_TRUE(ClickToFocus(box));
    SendMessageW(box, EM_SETSEL, 0, -1);
    if (*c.typed) {
      TypeText(c.typed);
    } else {
      PressKey(VK_DELETE);
    }
    ASSERT_TRUE(ClickToFocus(box == goldBox ? stonesBox : goldBox));
    EXPECT_EQ(TextOf(box), c.shown);
    Click(saveButton);
    GameValues values = ask("values");
    std::int32_t got[] = {values.gold, values.spirits, values.stones};
    std::int32_t untouched[] = {111, 222, 333};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(got[i], i == c.box - 1 ? c.saved : untouched[i]) << "counter " << i + 1;
    }
  }
  ASSERT_TRUE(ask("set -2147483648 -2147483648 1").ok);
  Click(readButton);
  EXPECT_EQ(boxes(), L"-214748364.8|-2147483648|1");

  // The task lock writes at once and again from the timer; cleared, it writes no more.
  Click(taskBox);
  ASSERT_TRUE(IsChecked(taskBox));
  EXPECT_EQ(ask("values").task, 800000);
  EXPECT_EQ(ask("tick").task, 799999);
  EXPECT_TRUE(WaitUntil([&] { return ask("values").task == 800000; }, 60000))
      << "the timer's write";
  Click(taskBox);
  ASSERT_FALSE(IsChecked(taskBox));
  DWORD cleared = GetTickCount();
  EXPECT_EQ(ask("tick").task, 799999);

  // The level lock's patch stops the game's own instruction; clearing restores it.
  GameValues before = ask("values");
  EXPECT_EQ(before.code, kUnpatched);
  EXPECT_EQ(ask("tick").level, before.level + 1);
  Click(levelBox);
  GameValues locked = ask("values");
  EXPECT_EQ(locked.level, 0);
  EXPECT_EQ(locked.code, kNops);
  ask("tick");
  EXPECT_EQ(ask("tick").level, 0);
  Click(levelBox);
  GameValues restored = ask("values");
  EXPECT_EQ(restored.code, kUnpatched);
  EXPECT_EQ(restored.level, 0);
  EXPECT_EQ(ask("tick").level, 1);

  // Past a whole period since the task lock was cleared, the timer has not written again.
  while (GetTickCount() - cleared < 11000) Sleep(100);
  EXPECT_NE(ask("values").task, 800000);

  // Ctrl+F1 and Ctrl+F2 from the game's window toggle the boxes as clicks do.
  HWND gameWindow = WaitForTopWindow(game.Id(), L"Quernhall");
  BringToFront(gameWindow);
  ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == gameWindow; }, 10000));
  ask("tick");
  XKeys("ctrl+F1");
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(taskBox); }, 60000));
  EXPECT_EQ(ask("values").task, 800000);
  XKeys("ctrl+F2");
  EXPECT_TRUE(WaitUntil([&] { return IsChecked(levelBox); }, 60000));
  EXPECT_EQ(ask("values").code, kNops);
  XKeys("ctrl+F1");
  EXPECT_TRUE(WaitUntil([&] { return !IsChecked(taskBox); }, 60000));
  XKeys("ctrl+F2");
  EXPECT_TRUE(WaitUntil([&] { return !IsChecked(levelBox); }, 60000));
  EXPECT_EQ(ask("values").code, kUnpatched);

  // The game ends with the level lock on: its end is seen, and the game started again is
  // found and patched.
  Click(levelBox);
  ASSERT_EQ(ask("values").code, kNops);
  game.Kill();
  EXPECT_TRUE(WaitUntil([&] { return TextOf(status) == L"游戏未运行"; }, 60000));
  ChildProcess again(GAME_EXE);
  ASSERT_TRUE(again.Started());
  ASSERT_NE(WaitForTopWindow(again.Id(), L"Quernhall"), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return TextOf(status) == L"游戏已运行..."; }, 60000));
  ASSERT_TRUE(AskGame(again.Id(), "pause").ok);
  EXPECT_EQ(AskGame(again.Id(), "values").code, kNops);
  EXPECT_TRUE(IsChecked(levelBox));

  // Closing ends the process and gives the game its own code back.
  SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(trainer.WaitForExit(120000), 0u);
  EXPECT_FALSE(IsWindow(window));
  GameValues after = AskGame(again.Id(), "tick");
  EXPECT_EQ(after.code, kUnpatched);
  EXPECT_EQ(after.level, 1);
}

}  // namespace

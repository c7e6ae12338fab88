#include "ui/main_window_win.h"

#include <commctrl.h>
#include <mmsystem.h>

#include "gameproc/game_map.h"
#include "gameproc/gameproc.h"
#include "gameproc/gameproc_win.h"
#include "globals/globals.h"
#include "globals/version.h"
#include "text/win/win.h"
#include "ui/hotkey_dialog_win.h"
#include "ui/hotkeys.h"
#include "ui/main_controls_win.h"
#include "ui/other_window_win.h"
#include "ui/resource_values.h"
#include "ui/settings_win.h"
#include "ui/window_scale_win.h"

namespace {

constexpr wchar_t kClassName[] = L"PlinthwoodX5Main";
constexpr int kOuterWidth = 292;
constexpr int kOuterHeight = 192;
constexpr COLORREF kRed = 255;
constexpr COLORREF kGreen = 65280;
constexpr UINT kTaskTimerPeriod = 10000;
constexpr UINT_PTR k时钟1 = 1;
constexpr int kIconResource = 1;
// A key that is taken at the start is tried again for a few seconds: after an update the
// trainer that started this one holds the keys until it has ended.
constexpr UINT_PTR kHotkeyRetryTimer = 2;
constexpr UINT kHotkeyRetryMs = 250;
int g_hotkeyRetriesLeft = 20;
// While no game is held it is looked for every 1.25 s (a game started meanwhile is found
// within 1.5 s, and the looks cost under 1 ms of CPU a second); a game found still loading is
// looked at again sooner. A held game's end comes as kGameEnded.
constexpr UINT_PTR kLookTimer = 3;
constexpr UINT kLookMs = 1250;
constexpr UINT kLoadingLookMs = 250;
constexpr UINT kGameEnded = WM_APP + 1;
constexpr UINT_PTR kStatusTool = 1;
constexpr char kRunningStatus[] = "游戏已运行...";
constexpr char kNotRunningStatus[] = "游戏未运行";
constexpr char kOtherBuildStatus[] = "游戏版本不符";
constexpr char kNoAccessStatus[] = "无权访问游戏";
// The remedy: a game started as administrator (or by an elevated launcher) is opened only by
// a program started the same way.
constexpr char kNoAccessTip[] = "游戏以管理员身份运行，本程序无权访问它：请以管理员身份启动本程序";

Text WindowText(HWND window) {
  int length = GetWindowTextLengthW(window);
  std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
  int got = GetWindowTextW(window, wide.data(), length + 1);
  wide.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return TextFromWide(wide);
}

void SetWindowTextFromText(HWND window, const Text& text) {
  SetWindowTextW(window, WideFromText(text).c_str());
}

bool IsTicked(HWND checkBox) {
  return SendMessageW(checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void AddStatusTip(MainWindow& main);

// The status's tooltip; an empty text removes it.
void SetStatusTip(MainWindow& main, const Text& tip) {
  if (CompareTextBytes(tip, main.statusTip) == 0) return;
  main.statusTip = tip;
  // Made with the tip when the pointer first comes over the window.
  if (main.tooltip == nullptr) return;
  TOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = main.window;
  tool.uId = kStatusTool;
  SendMessageW(main.tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  if (!tip.empty()) AddStatusTip(main);
}

// A status shown again as it stands is not drawn again: looking for a game that stays as it
// was must not make the label flicker.
void SetStatus(MainWindow& main, COLORREF colour, const Text& caption, const Text& tip = "") {
  SetStatusTip(main, tip);
  if (colour == main.statusColour && CompareTextBytes(WindowText(main.标签5), caption) == 0) return;
  main.statusColour = colour;
  SetWindowTextFromText(main.标签5, caption);
  InvalidateRect(main.标签5, nullptr, TRUE);
}

// Why a change of the level lock did not happen, for the status's tooltip.
Text LevelLockTip(CodeChange change, bool on) {
  Text why;
  switch (change) {
    case CodeChange::kBusy:
      why = "游戏的线程一直停在要改的代码上，请稍后再试";
      break;
    case CodeChange::kThreadsRunning:
      why = "无法暂停游戏的全部线程，游戏代码未改动";
      break;
    default:
      why = "游戏拒绝写入，游戏代码未改动";
      break;
  }
  return ConcatTexts(on ? "关卡时间未能锁定：" : "关卡时间未能解除锁定：", why);
}

// The level lock's change of the game's code, as its box now asks. A change that did not
// happen in a game of the known build puts the box back and says why in the status's tip;
// with no game, or one of another build, there is nothing to change and the box stays.
void ApplyLevelLock(MainWindow& main) {
  const bool on = IsTicked(main.关卡时间_选择框);
  const CodeChange change = SetLevelLock(on);
  if (change == CodeChange::kNoGame || change == CodeChange::kOtherBuild) return;
  if (change == CodeChange::kDone) {
    SetStatusTip(main, "");
    return;
  }
  SendMessageW(main.关卡时间_选择框, BM_SETCHECK, on ? BST_UNCHECKED : BST_CHECKED, 0);
  SetStatusTip(main, LevelLockTip(change, on));
}

// Looks for the game once and shows what it found. A game held is watched for its end and
// not looked for again until then; otherwise the look comes back kLookMs later. The locks
// the player left ticked apply to a game found.
void LookForTheGame(MainWindow& main) {
  const GameLook found = LookForGame();
  switch (found) {
    case GameLook::kKnownBuild:
      SetStatus(main, kGreen, kRunningStatus);
      break;
    case GameLook::kOtherBuild:
      SetStatus(main, kRed, kOtherBuildStatus);
      break;
    case GameLook::kNoAccess:
      SetStatus(main, kRed, kNoAccessStatus, kNoAccessTip);
      break;
    case GameLook::kNotRunning:
    case GameLook::kStarting:
      SetStatus(main, kRed, kNotRunningStatus);
      break;
  }
  const bool held = found != GameLook::kNotRunning && found != GameLook::kStarting;
  if (held && WatchGameEnd(main.window, kGameEnded)) {
    KillTimer(main.window, kLookTimer);
  } else {
    SetTimer(main.window, kLookTimer, found == GameLook::kStarting ? kLoadingLookMs : kLookMs,
             nullptr);
  }
  if (found != GameLook::kKnownBuild) return;
  if (IsTicked(main.任务时间_选择框)) OnTimerTick(main);
  if (IsTicked(main.关卡时间_选择框)) ApplyLevelLock(main);
}

// The held game has ended: its handle goes at once, and nothing more is written to it.
void OnGameEnded(MainWindow& main) {
  if (!HeldGameEnded()) return;  // a notice of a game dropped since
  ReleaseGameProcess();
  SetStatus(main, kRed, kNotRunningStatus);
  SetTimer(main.window, kLookTimer, kLookMs, nullptr);
}

// 时钟1's period: the same period changes nothing; another one restarts the timer, so the
// first tick comes one whole period later; 0 stops it.
void SetTimerPeriod(MainWindow& main, UINT period) {
  if (period == main.timerPeriod) return;
  KillTimer(main.window, k时钟1);
  main.timerPeriod = period;
  if (period > 0) SetTimer(main.window, k时钟1, period, nullptr);
}

void ReformatNumberBox(HWND box) {
  Text old = WindowText(box);
  Text reformatted = ReformattedNumberText(old);
  if (CompareTextBytes(reformatted, old) == 0) return;
  DWORD selectionStart = 0;
  SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&selectionStart), 0);
  SetWindowTextFromText(box, reformatted);
  SendMessageW(box, EM_SETSEL, selectionStart, selectionStart);
}

void CreateControls(MainWindow& main) {
  HWND controls[kMainControlCount];
  CreateMainControls(main.window, controls, main.dpi);
  main.任务时间_选择框 = MainControl(controls, kIdTaskTime);
  main.关卡时间_选择框 = MainControl(controls, kIdLevelTime);
  main.编辑框1 = MainControl(controls, kIdEdit1);
  main.编辑框2 = MainControl(controls, kIdEdit2);
  main.编辑框3 = MainControl(controls, kIdEdit3);
  main.标签5 = MainControl(controls, kIdLabel5);
}

void LoadHotkeys(MainWindow& main) {
  HotkeySettings keys = ReadHotkeySettings();
  main.taskKey = keys.task;
  main.levelKey = keys.level;
}

// Registers the chosen keys that are not ours yet; true when every chosen key is ours.
bool RegisterHotkeys(MainWindow& main) {
  if (!main.taskKeyRegistered) {
    main.taskKeyRegistered = RegisterLockHotkey(main.window, kTaskHotkey, main.taskKey);
  }
  if (!main.levelKeyRegistered) {
    main.levelKeyRegistered = RegisterLockHotkey(main.window, kLevelHotkey, main.levelKey);
  }
  return (main.taskKeyRegistered || main.taskKey.IsNone()) &&
         (main.levelKeyRegistered || main.levelKey.IsNone());
}

void AddTip(HWND tooltip, HWND owner, HWND box, const Text& tip) {
  std::wstring text = WideFromText(tip);
  TOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;  // the size that comctl32 5 (no manifest) accepts
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = owner;
  tool.uId = reinterpret_cast<UINT_PTR>(box);
  tool.lpszText = text.data();
  SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// The status label lets the mouse through to the window, so its tip is a place of the window.
void AddStatusTip(MainWindow& main) {
  std::wstring text = WideFromText(main.statusTip);
  TOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_SUBCLASS;
  tool.hwnd = main.window;
  tool.uId = kStatusTool;
  GetWindowRect(main.标签5, &tool.rect);
  MapWindowPoints(nullptr, main.window, reinterpret_cast<POINT*>(&tool.rect), 2);
  tool.lpszText = text.data();
  SendMessageW(main.tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Made when the pointer first comes over a box rather than at creation: comctl32 (the
// tooltip's class) then stays out of the start-up and out of the memory of a trainer that is
// only used by its keys.
void CreateTooltips(MainWindow& main) {
  if (main.tooltipTried) return;
  main.tooltipTried = true;
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES};
  auto init =
      SystemFunction<decltype(&InitCommonControlsEx)>(L"comctl32.dll", "InitCommonControlsEx");
  if (init == nullptr || !init(&controls)) return;
  main.tooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 main.window, nullptr, nullptr, nullptr);
  if (main.tooltip == nullptr) return;
  SendMessageW(main.tooltip, WM_SETFONT, reinterpret_cast<WPARAM>(LayoutFont()), FALSE);
  AddTip(main.tooltip, main.window, main.任务时间_选择框,
         HotkeyTip(main.taskKey, main.taskKeyRegistered));
  AddTip(main.tooltip, main.window, main.关卡时间_选择框,
         HotkeyTip(main.levelKey, main.levelKeyRegistered));
  if (!main.statusTip.empty()) AddStatusTip(main);
}

// A short tone from memory, so that on and off sound different on every system; winmm is
// loaded on the first toggle by key. Played asynchronously: the tones live for the whole run.
void PlayToggleTone(bool on) {
  static const ByteArray onTone = ToneWave(kLockOnToneHz, kToneMs);
  static const ByteArray offTone = ToneWave(kLockOffToneHz, kToneMs);
  auto playSound = SYSTEM_FUNCTION(L"winmm.dll", PlaySoundW);
  if (playSound == nullptr) return;
  const ByteArray& tone = on ? onTone : offTone;
  playSound(reinterpret_cast<LPCWSTR>(tone.data()), nullptr,
            SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
}

void OnCommand(MainWindow& main, int id, int code, HWND control) {
  if (code == EN_KILLFOCUS && (id == kIdEdit1 || id == kIdEdit2 || id == kIdEdit3)) {
    ReformatNumberBox(control);
    return;
  }
  if (code != BN_CLICKED) return;
  switch (id) {
    case kIdReadButton:
      OnReadValuesClicked(main);
      break;
    case kIdSaveButton:
      OnSaveValuesClicked(main);
      break;
    case kIdTaskTime:
      OnTaskTimeClicked(main);
      break;
    case kIdLevelTime:
      OnLevelTimeClicked(main);
      break;
    case kIdHiddenButton:
      OnHiddenButtonClicked(main);
      break;
    default:
      break;
  }
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* main = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    main->window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(main));
  }
  auto* main = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (main == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_CREATE:
      CreateControls(*main);
      OnMainWindowCreated(*main);
      LoadHotkeys(*main);
      if (!RegisterHotkeys(*main)) SetTimer(window, kHotkeyRetryTimer, kHotkeyRetryMs, nullptr);
      return 0;
    case WM_HOTKEY:
      OnHotkeyPressed(*main, static_cast<int>(wParam));
      return 0;
    case WM_SETCURSOR:
      // The pointer over a lock's box: the first moment its tooltip is wanted.
      if (reinterpret_cast<HWND>(wParam) == main->任务时间_选择框 ||
          reinterpret_cast<HWND>(wParam) == main->关卡时间_选择框 ||
          (!main->statusTip.empty() && reinterpret_cast<HWND>(wParam) == window)) {
        CreateTooltips(*main);
      }
      break;
    case WM_CONTEXTMENU:
      // A right click on a lock's box (or the menu key with it focused): choose its key.
      if (reinterpret_cast<HWND>(wParam) == main->任务时间_选择框 ||
          reinterpret_cast<HWND>(wParam) == main->关卡时间_选择框) {
        OnLockBoxRightClicked(*main, reinterpret_cast<HWND>(wParam));
        return 0;
      }
      break;
    case WM_COMMAND:
      OnCommand(*main, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return 0;
    case kGameEnded:
      OnGameEnded(*main);
      return 0;
    case WM_TIMER:
      if (wParam == k时钟1) OnTimerTick(*main);
      if (wParam == kLookTimer) LookForTheGame(*main);
      if (wParam == kHotkeyRetryTimer && (RegisterHotkeys(*main) || --g_hotkeyRetriesLeft <= 0)) {
        KillTimer(window, kHotkeyRetryTimer);
        UpdateLockTip(*main, main->任务时间_选择框, main->taskKey, main->taskKeyRegistered);
        UpdateLockTip(*main, main->关卡时间_选择框, main->levelKey, main->levelKeyRegistered);
      }
      return 0;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == main->标签5) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, main->statusColour);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    case WM_DESTROY:
      KillTimer(window, k时钟1);
      KillTimer(window, kHotkeyRetryTimer);
      KillTimer(window, kLookTimer);
      UnregisterHotKey(window, kTaskHotkey);
      UnregisterHotKey(window, kLevelHotkey);
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

HWND CreateMainWindow() {
  static MainWindow main;  // the one main window of the run
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon =
      static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource),
                                                      IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                      GetSystemMetrics(SM_CYSMICON), 0));
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassExW(&windowClass)) return nullptr;

  constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  main.dpi = LayoutDpi();
  const SIZE outer = OuterWindowSize(kStyle, kOuterWidth, kOuterHeight, main.dpi);
  int left = (GetSystemMetrics(SM_CXSCREEN) - outer.cx) / 2;
  int top = (GetSystemMetrics(SM_CYSCREEN) - outer.cy) / 2;
  HWND window =
      CreateWindowExW(0, kClassName, WideFromText("PlinthwoodX5 v" PLINTH_VERSION_TEXT).c_str(),
                      kStyle, left, top, outer.cx, outer.cy, nullptr, nullptr, instance, &main);
  if (window == nullptr) return nullptr;
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  return window;
}

void OnMainWindowCreated(MainWindow& main) {
  LookForTheGame(main);
}

void OnHiddenButtonClicked(MainWindow&) {
  OpenOtherWindow();
}

void OnReadValuesClicked(MainWindow& main) {
  LastGold = ReadInt32(GameProcessId, AddressFromText(game_map::kGoldAddress));
  LastSpirits = ReadInt32(GameProcessId, AddressFromText(game_map::kSpiritsAddress));
  LastStones = ReadInt32(GameProcessId, AddressFromText(game_map::kStonesAddress));
  SetWindowTextFromText(main.编辑框1, GoldTextFromCounter(LastGold));
  SetWindowTextFromText(main.编辑框2, NumberToText(LastSpirits));
  SetWindowTextFromText(main.编辑框3, NumberToText(LastStones));
}

void OnSaveValuesClicked(MainWindow& main) {
  // The gold is saved in tenths as typed: cutting it to a whole number first would lose
  // the tenth the box shows on every unchanged save.
  SaveValues[1] = GoldTenthsFromText(WindowText(main.编辑框1));
  WriteInt32(GameProcessId, AddressFromText(game_map::kGoldAddress), SaveValues[1]);
  WriteInt32(GameProcessId, AddressFromText(game_map::kSpiritsAddress),
             CounterFromText(WindowText(main.编辑框2)));
  WriteInt32(GameProcessId, AddressFromText(game_map::kStonesAddress),
             CounterFromText(WindowText(main.编辑框3)));
}

void OnTimerTick(MainWindow&) {
  WriteInt32(GameProcessId, AddressFromText(game_map::kTaskTimerAddress),
             game_map::kTaskTimerValue);
}

void OnTaskTimeClicked(MainWindow& main) {
  if (IsTicked(main.任务时间_选择框)) {
    OnTimerTick(main);
    SetTimerPeriod(main, kTaskTimerPeriod);
  } else {
    SetTimerPeriod(main, 0);
  }
}

void OnLevelTimeClicked(MainWindow& main) {
  ApplyLevelLock(main);
}

void OnHotkeyPressed(MainWindow& main, int hotkeyId) {
  if (hotkeyId != kTaskHotkey && hotkeyId != kLevelHotkey) return;
  HWND box = hotkeyId == kTaskHotkey ? main.任务时间_选择框 : main.关卡时间_选择框;
  SendMessageW(box, BM_SETCHECK, IsTicked(box) ? BST_UNCHECKED : BST_CHECKED, 0);
  if (hotkeyId == kTaskHotkey) {
    OnTaskTimeClicked(main);
  } else {
    OnLevelTimeClicked(main);
  }
  PlayToggleTone(IsTicked(box));
}

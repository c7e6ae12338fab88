#include "ui/other_window_win.h"

#include <commctrl.h>

#include <atomic>
#include <vector>

#include "globals/globals.h"
#include "globals/version.h"
#include "text/win/win.h"
#include "text/win/worker.h"
#include "ui/window_scale_win.h"
#include "update/update_flow_win.h"

namespace {

constexpr int kWidth = 235;
constexpr int kHeight = 88;
constexpr int kDownloadingHeight = 125;
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr UINT kRefreshDisplay = WM_APP + 1;  // the worker has left a new display state
const wchar_t kClassName[] = L"PlinthwoodX5Other";

// The windows of the thread that the open Other window keeps disabled, as a task-modal box
// does: the window has no owner, so nothing else would keep the main window from taking
// clicks meanwhile.
class DisabledThreadWindows {
 public:
  explicit DisabledThreadWindows(HWND except) : except_(except) {
    EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(this));
  }
  DisabledThreadWindows(const DisabledThreadWindows&) = delete;
  DisabledThreadWindows& operator=(const DisabledThreadWindows&) = delete;
  ~DisabledThreadWindows() { Restore(); }

  // Called before the Other window goes, so that the activation falls back on them.
  void Restore() {
    for (HWND window : disabled_) {
      if (IsWindow(window)) EnableWindow(window, TRUE);
    }
    disabled_.clear();
  }

 private:
  static BOOL CALLBACK DisableOne(HWND window, LPARAM param) {
    auto* self = reinterpret_cast<DisabledThreadWindows*>(param);
    if (window != self->except_ && IsWindowVisible(window) && IsWindowEnabled(window)) {
      EnableWindow(window, FALSE);
      self->disabled_.push_back(window);
    }
    return TRUE;
  }

  HWND except_;
  std::vector<HWND> disabled_;
};

struct OtherWindow {
  HWND window = nullptr;
  DisabledThreadWindows* disabled = nullptr;  // while the window is open
  HWND button1 = nullptr;                     // 检查更新
  HWND label3 = nullptr;                      // 当前版本:V1.2
  HWND label1 = nullptr;                      // By.Orrelwick
  HWND label2 = nullptr;                      // progress text
  HWND progress1 = nullptr;
  int dpi = 96;           // the DPI its layout is made for
  bool checking = false;  // a click's handler runs (it dispatches messages while it fetches)
};

// What the download worker wants shown. The worker never touches a window: it leaves the
// state here and posts kRefreshDisplay to the open Other window, if there is one, whose
// thread applies it. A report for a closed window thus changes no display.
struct Display {
  Lock lock;
  Text label2;
  int percent = 0;
  bool button1Enabled = false;
};
Display g_display;
std::atomic<HWND> g_openWindow{nullptr};

void SetText(HWND control, const Text& text) {
  SetWindowTextW(control, WideFromText(text).c_str());
}

int Ask(const Text& question, UINT buttons) {
  // No owner and task-modal: every window of the program is disabled while a box shows.
  return MessageBoxW(nullptr, WideFromText(question).c_str(), WideFromText("提示!").c_str(),
                     buttons | MB_TASKMODAL | MB_DEFBUTTON1);
}

// Called on the worker thread. waitForWindow: apply before returning (the last display
// before the trainer ends), otherwise post.
void Show(const Text& label2, int percent, bool button1Enabled, bool waitForWindow = false) {
  {
    LockHold hold(g_display.lock);
    g_display.label2 = label2;
    g_display.percent = percent;
    g_display.button1Enabled = button1Enabled;
  }
  HWND window = g_openWindow.load();
  if (!window) return;
  if (waitForWindow) {
    SendMessageTimeoutW(window, kRefreshDisplay, 0, 0, SMTO_ABORTIFHUNG, 2000, nullptr);
  } else {
    PostMessageW(window, kRefreshDisplay, 0, 0);
  }
}

void ApplyDisplay(OtherWindow& w) {
  LockHold hold(g_display.lock);
  SetText(w.label2, g_display.label2);
  SendMessageW(w.progress1, PBM_SETPOS, static_cast<WPARAM>(g_display.percent), 0);
  EnableWindow(w.button1, g_display.button1Enabled ? TRUE : FALSE);
}

Text KilobytesText(std::int32_t bytes) {
  return NumberToText(RealToInteger(IntegerDivide(bytes, 1024)));
}

void OnOtherWindowCreated(OtherWindow& w) {
  CurrentVersion = "V" PLINTH_VERSION_TEXT;
  SetText(w.label3, ConcatTexts("当前版本:", CurrentVersion));
}

void CheckForUpdateClicked(OtherWindow& w);

void OnCheckUpdateClicked(OtherWindow& w) {
  // The fetches dispatch this thread's messages while they wait: the button stays disabled
  // until the check has ended, and a click that reaches it all the same starts nothing.
  if (w.checking) return;
  w.checking = true;
  CheckForUpdateClicked(w);
  w.checking = false;
}

void CheckForUpdateClicked(OtherWindow& w) {
  EnableWindow(w.button1, FALSE);
  const UpdateCheck found = CheckForUpdate(CurrentVersion);
  // Closed while the host was asked: nothing more to show.
  if (!IsWindow(w.window)) return;
  EnableWindow(w.button1, TRUE);
  switch (found) {
    case UpdateCheck::kFailed:  // nothing found is not a newer version
    case UpdateCheck::kNotGenuine:
      Ask("检查更新失败", MB_OK);
      return;
    case UpdateCheck::kUpToDate:
      Ask("当前版本已是最新版", MB_OK);
      return;
    case UpdateCheck::kNotWritable:
      Ask("程序所在文件夹不可写", MB_OK);
      return;
    case UpdateCheck::kNewer:
      break;
  }
  if (Ask("发现最新版是否更新", MB_YESNO) != IDYES) return;

  EnableWindow(w.button1, FALSE);
  RECT frame{};
  GetWindowRect(w.window, &frame);
  SetWindowPos(w.window, nullptr, 0, 0, frame.right - frame.left,
               OuterWindowSize(kStyle, kWidth, kDownloadingHeight, w.dpi).cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  UpdateStart start = StartUpdateDownload({OnDownloadProgress, ShowInstallOutcome});
  if (start == UpdateStart::kStarted || !IsWindow(w.window)) return;
  SetText(w.label2, start == UpdateStart::kInvalidFields ? "更新信息无效" : "更新下载失败");
  EnableWindow(w.button1, TRUE);
}

LRESULT CALLBACK OtherWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    static_cast<OtherWindow*>(create->lpCreateParams)->window = window;
  }
  auto* w = reinterpret_cast<OtherWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!w) return DefWindowProcW(window, message, wParam, lParam);

  switch (message) {
    case WM_CREATE: {
      HINSTANCE instance = reinterpret_cast<CREATESTRUCTW*>(lParam)->hInstance;
      HFONT font = LayoutFont();
      auto control = [&](const wchar_t* kind, const Text& text, DWORD style, int x, int y,
                         int width, int height) {
        HWND child =
            CreateWindowExW(0, kind, WideFromText(text).c_str(), WS_CHILD | WS_VISIBLE | style,
                            Scaled(x, w->dpi), Scaled(y, w->dpi), Scaled(width, w->dpi),
                            Scaled(height, w->dpi), window, nullptr, instance, nullptr);
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return child;
      };
      w->button1 = control(L"BUTTON", "检查更新", BS_PUSHBUTTON | WS_TABSTOP, 16, 16, 56, 24);
      w->label3 = control(L"STATIC", "", SS_LEFT, 128, 8, 88, 16);
      w->label1 = control(L"STATIC", "By.Orrelwick", SS_LEFT, 152, 40, 72, 16);
      w->label2 = control(L"STATIC", "", SS_LEFT, 8, 64, 216, 16);
      w->progress1 = control(PROGRESS_CLASSW, "", 0, 8, 80, 216, 8);
      SendMessageW(w->progress1, PBM_SETRANGE32, 0, 100);
      SendMessageW(w->progress1, PBM_SETPOS, 0, 0);
      g_openWindow.store(window);
      OnOtherWindowCreated(*w);
      return 0;
    }
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lParam) == w->button1 && HIWORD(wParam) == BN_CLICKED) {
        OnCheckUpdateClicked(*w);
        return 0;
      }
      break;
    case kRefreshDisplay:
      ApplyDisplay(*w);
      return 0;
    case WM_CLOSE:
      if (w->disabled) w->disabled->Restore();
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      g_openWindow.store(nullptr);
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterOnce(HINSTANCE instance) {
  static const bool registered = [instance] {
    // comctl32 (the progress bar's class) is loaded only when this window first opens.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
    if (auto init = SystemFunction<decltype(&InitCommonControlsEx)>(L"comctl32.dll",
                                                                    "InitCommonControlsEx")) {
      init(&controls);
    }
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = OtherWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    return RegisterClassExW(&windowClass) != 0;
  }();
  (void)registered;
}

}  // namespace

void OpenOtherWindow() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  RegisterOnce(instance);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  OtherWindow w;
  w.dpi = LayoutDpi();
  const SIZE outer = OuterWindowSize(kStyle, kWidth, kHeight, w.dpi);
  int x = work.left + (work.right - work.left - outer.cx) / 2;
  int y = work.top + (work.bottom - work.top - outer.cy) / 2;

  HWND wasActive = GetActiveWindow();
  HWND window = CreateWindowExW(0, kClassName, WideFromText("其它").c_str(), kStyle, x, y, outer.cx,
                                outer.cy, nullptr, nullptr, instance, &w);
  if (!window) return;
  DisabledThreadWindows disabled(window);
  w.disabled = &disabled;
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);

  MSG message;
  while (IsWindow(window)) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (!IsDialogMessageW(window, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  disabled.Restore();
  if (IsWindow(window)) DestroyWindow(window);
  if (IsWindow(wasActive)) SetActiveWindow(wasActive);
}

std::int32_t OnDownloadProgress(std::int32_t total, std::int32_t done, std::int32_t percent,
                                std::int32_t speed) {
  Show(ConcatTexts(KilobytesText(done), "K/", KilobytesText(total), "K    ", NumberToText(speed),
                   "KB/S    ", NumberToText(percent), "% "),
       percent, false);
  return 1;
}

void ShowInstallOutcome(UpdateInstall outcome) {
  switch (outcome) {
    case UpdateInstall::kStarted:
      // The last display before the trainer ends.
      Show("更新完成！", 100, true, true);
      break;
    case UpdateInstall::kRefused:
      Show("更新文件校验失败", 100, true);
      break;
    case UpdateInstall::kNotReplaced:
      Show("更新文件替换失败", 100, true);
      break;
    case UpdateInstall::kStartFailed:
      Show("新版本启动失败", 100, true);
      break;
    case UpdateInstall::kEnding:
      break;
  }
}

#include "ui/other_window_win.h"

#include <commctrl.h>

#include <atomic>
#include <iterator>

#include "globals/globals.h"
#include "globals/version.h"
#include "text/win/win.h"
#include "text/win/worker.h"
#include "ui/main_controls_win.h"
#include "ui/modal_loop_win.h"
#include "ui/window_scale_win.h"
#include "update/update_flow_win.h"

namespace {

constexpr int kWidth = 235;
constexpr int kHeight = 88;
constexpr int kDownloadingHeight = 125;
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr UINT kRefreshDisplay = WM_APP + 1;  // the worker has left a new display state
const wchar_t kClassName[] = L"PlinthwoodX5Other";

enum OtherControlId : int { kIdButton1 = 1, kIdLabel3, kIdLabel1, kIdLabel2, kIdProgress1 };
const ControlSpec kOtherControls[] = {
    {kIdButton1, ControlKind::kButton, 16, 16, 56, 24, "检查更新"},
    {kIdLabel3, ControlKind::kLabel, 128, 8, 88, 16, ""},
    {kIdLabel1, ControlKind::kLabel, 152, 40, 72, 16, "By.Orrelwick"},
    {kIdLabel2, ControlKind::kLabel, 8, 64, 216, 16, ""},  // the progress text
    {kIdProgress1, ControlKind::kProgressBar, 8, 80, 216, 8, ""},
};

struct OtherWindow {
  HWND window = nullptr;
  ModalLoop* modal = nullptr;  // while the window is open
  HWND button1 = nullptr;      // 检查更新
  HWND label3 = nullptr;       // 当前版本:V1.2
  HWND label1 = nullptr;       // By.Orrelwick
  HWND label2 = nullptr;       // progress text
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
      HWND controls[std::size(kOtherControls)];
      CreateControls(window, kOtherControls, controls, w->dpi);
      w->button1 = controls[kIdButton1 - 1];
      w->label3 = controls[kIdLabel3 - 1];
      w->label1 = controls[kIdLabel1 - 1];
      w->label2 = controls[kIdLabel2 - 1];
      w->progress1 = controls[kIdProgress1 - 1];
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
      if (w->modal) w->modal->End();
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

  HWND window = CreateWindowExW(0, kClassName, WideFromText("其它").c_str(), kStyle, x, y, outer.cx,
                                outer.cy, nullptr, nullptr, instance, &w);
  if (!window) return;
  ModalLoop modal(window);
  w.modal = &modal;
  modal.Run(true);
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

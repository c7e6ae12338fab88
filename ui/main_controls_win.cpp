#include "ui/main_controls_win.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>

#include "text/win/win.h"
#include "ui/resource_values.h"
#include "ui/window_scale_win.h"

namespace {

constexpr int kTypedCharLimit = 10;

// The controls of "通常修改" count their positions from the group box's corner.
constexpr ControlSpec InGroup(ControlSpec spec) {
  spec.x += 8;
  spec.y += 8;
  return spec;
}

const ControlSpec kMainControls[] = {
    {kIdTaskTime, ControlKind::kCheckBox, 168, 40, 112, 16, "任务时间不减"},
    {kIdLevelTime, ControlKind::kCheckBox, 168, 16, 120, 16, "关卡时间锁定为零"},
    {kIdHiddenButton, ControlKind::kButton, 160, 0, 8, 8, "按钮"},
    {kIdGroup, ControlKind::kGroupBox, 8, 8, 152, 152, "通常修改"},
    InGroup({kIdLabel1, ControlKind::kLabel, 8, 22, 32, 16, "金币:"}),
    InGroup({kIdEdit1, ControlKind::kNumberBox, 40, 16, 104, 24, ""}),
    InGroup({kIdLabel2, ControlKind::kLabel, 8, 54, 32, 24, "精灵:"}),
    InGroup({kIdEdit2, ControlKind::kNumberBox, 40, 53, 104, 24, ""}),
    InGroup({kIdLabel3, ControlKind::kLabel, 9, 89, 32, 16, "石头:"}),
    InGroup({kIdEdit3, ControlKind::kNumberBox, 40, 86, 104, 24, ""}),
    InGroup({kIdReadButton, ControlKind::kButton, 8, 118, 64, 24, "读取数值"}),
    InGroup({kIdSaveButton, ControlKind::kButton, 80, 118, 64, 24, "保存数值"}),
    {kIdLabel4, ControlKind::kLabel, 160, 119, 56, 24, "游戏检测:"},
    {kIdLabel5, ControlKind::kLabel, 192, 136, 120, 24, "游戏未运行"},
};

// The EDIT class's own procedure, which every number box hands on to. (Subclassing through
// the window procedure rather than comctl32 keeps that DLL out of the start-up.)
WNDPROC g_editProc = nullptr;

// Number boxes drop typed characters other than digits, "-" and "."; control characters
// (Backspace, Ctrl+V) pass, so pasted text arrives unfiltered.
LRESULT CALLBACK NumberBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CHAR && !IsAcceptedNumberChar(static_cast<unsigned int>(wParam))) return 0;
  return CallWindowProcW(g_editProc, box, message, wParam, lParam);
}

// How high the label's texts are when a label of this width draws them in the layout font.
int TallestTextHeight(HWND parent, const std::wstring& text, const ControlSpec& spec, int width) {
  HDC dc = GetDC(parent);
  if (dc == nullptr) return 0;
  HGDIOBJ oldFont = SelectObject(dc, LayoutFont());
  auto height = [&](const std::wstring& shown) {
    RECT rect{0, 0, width, 0};
    DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &rect,
              DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_EXPANDTABS | DT_NOPREFIX);
    return static_cast<int>(rect.bottom - rect.top);
  };
  int tallest = text.empty() ? 0 : height(text);
  for (std::size_t i = 0; i < spec.alsoFitsCount; ++i) {
    tallest = std::max(tallest, height(spec.alsoFits[i]));
  }
  SelectObject(dc, oldFont);
  ReleaseDC(parent, dc);
  return tallest;
}

struct Placed {
  HWND control;
  int bottom;
};

Placed CreateControl(HWND parent, const ControlSpec& spec, int previousBottom, int dpi) {
  const wchar_t* className = L"BUTTON";
  DWORD style = WS_CHILD;
  DWORD exStyle = 0;
  switch (spec.kind) {
    case ControlKind::kCheckBox:
      style |= BS_AUTOCHECKBOX | WS_TABSTOP;
      break;
    case ControlKind::kButton:
      style |= BS_PUSHBUTTON | WS_TABSTOP;
      break;
    case ControlKind::kGroupBox:
      style |= BS_GROUPBOX;
      break;
    case ControlKind::kLabel:
      className = L"STATIC";
      style |= SS_LEFT;
      // SS_EDITCONTROL: a word too long for a line (a folder's path) is broken, not cut.
      if (spec.flags & kFitsText) style |= SS_NOPREFIX | SS_EDITCONTROL;
      break;
    case ControlKind::kNumberBox:
      className = L"EDIT";
      style |= ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP;
      exStyle = WS_EX_CLIENTEDGE;
      break;
    case ControlKind::kProgressBar:
      className = PROGRESS_CLASSW;
      break;
  }
  const std::wstring text = WideFromText(spec.text);
  const int x = Scaled(spec.x, dpi);
  const int y =
      (spec.flags & kBelowPrevious) ? previousBottom + Scaled(spec.y, dpi) : Scaled(spec.y, dpi);
  const int width = Scaled(spec.width, dpi);
  int height = Scaled(spec.height, dpi);
  if (spec.flags & kFitsText) {
    height = std::max(height, TallestTextHeight(parent, text, spec, width));
  }
  HWND control = CreateWindowExW(
      exStyle, className, text.c_str(), style, x, y, width, height, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)),
      reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
  if (control == nullptr) return {nullptr, y + height};
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(LayoutFont()), FALSE);
  if (spec.kind == ControlKind::kNumberBox) {
    SendMessageW(control, EM_SETLIMITTEXT, kTypedCharLimit, 0);
    g_editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NumberBoxProc)));
  }
  // Shown only now that its font is set: an edit box that is already visible redraws at
  // WM_SETFONT, a round of server requests per box at Wine's start-up. SW_SHOWNA: the show
  // state the program was started with belongs to the main window, never to a child.
  ShowWindow(control, SW_SHOWNA);
  return {control, y + height};
}

}  // namespace

int CreateControls(HWND parent, const ControlSpec* specs, std::size_t count, HWND* controls,
                   int dpi) {
  int previousBottom = 0, lowest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Placed placed = CreateControl(parent, specs[i], previousBottom, dpi);
    controls[i] = placed.control;
    previousBottom = placed.bottom;
    lowest = std::max(lowest, placed.bottom);
  }
  return lowest;
}

void CreateMainControls(HWND parent, HWND (&controls)[kMainControlCount], int dpi) {
  static_assert(std::size(kMainControls) == kMainControlCount, "one spec per control, in id order");
  CreateControls(parent, kMainControls, controls, dpi);
}

#include "ui/main_controls_win.h"

#include "text/win/win.h"
#include "ui/resource_values.h"
#include "ui/window_scale_win.h"

namespace {

constexpr int kTypedCharLimit = 10;

// The controls of "通常修改" count their positions from the group box's corner.
constexpr int kGroupX = 8;
constexpr int kGroupY = 8;

enum class Kind { kCheckBox, kButton, kGroupBox, kLabel, kEdit };

struct ControlSpec {
  int id;
  Kind kind;
  bool inGroup;
  int x, y, width, height;
  const char* text;
};

const ControlSpec kControls[] = {
    {kIdTaskTime, Kind::kCheckBox, false, 168, 40, 112, 16, "任务时间不减"},
    {kIdLevelTime, Kind::kCheckBox, false, 168, 16, 120, 16, "关卡时间锁定为零"},
    {kIdHiddenButton, Kind::kButton, false, 160, 0, 8, 8, "按钮"},
    {kIdGroup, Kind::kGroupBox, false, 8, 8, 152, 152, "通常修改"},
    {kIdLabel1, Kind::kLabel, true, 8, 22, 32, 16, "金币:"},
    {kIdEdit1, Kind::kEdit, true, 40, 16, 104, 24, ""},
    {kIdLabel2, Kind::kLabel, true, 8, 54, 32, 24, "精灵:"},
    {kIdEdit2, Kind::kEdit, true, 40, 53, 104, 24, ""},
    {kIdLabel3, Kind::kLabel, true, 9, 89, 32, 16, "石头:"},
    {kIdEdit3, Kind::kEdit, true, 40, 86, 104, 24, ""},
    {kIdReadButton, Kind::kButton, true, 8, 118, 64, 24, "读取数值"},
    {kIdSaveButton, Kind::kButton, true, 80, 118, 64, 24, "保存数值"},
    {kIdLabel4, Kind::kLabel, false, 160, 119, 56, 24, "游戏检测:"},
    {kIdLabel5, Kind::kLabel, false, 192, 136, 120, 24, "游戏未运行"},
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

HWND CreateControl(HWND parent, const ControlSpec& spec, int dpi) {
  const wchar_t* className = L"BUTTON";
  DWORD style = WS_CHILD;
  DWORD exStyle = 0;
  switch (spec.kind) {
    case Kind::kCheckBox:
      style |= BS_AUTOCHECKBOX | WS_TABSTOP;
      break;
    case Kind::kButton:
      style |= BS_PUSHBUTTON | WS_TABSTOP;
      break;
    case Kind::kGroupBox:
      style |= BS_GROUPBOX;
      break;
    case Kind::kLabel:
      className = L"STATIC";
      style |= SS_LEFT;
      break;
    case Kind::kEdit:
      className = L"EDIT";
      style |= ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP;
      exStyle = WS_EX_CLIENTEDGE;
      break;
  }
  int x = spec.x + (spec.inGroup ? kGroupX : 0);
  int y = spec.y + (spec.inGroup ? kGroupY : 0);
  HWND control = CreateWindowExW(
      exStyle, className, WideFromText(spec.text).c_str(), style, Scaled(x, dpi), Scaled(y, dpi),
      Scaled(spec.width, dpi), Scaled(spec.height, dpi), parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)),
      reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(LayoutFont()), FALSE);
  if (spec.kind == Kind::kEdit) {
    SendMessageW(control, EM_SETLIMITTEXT, kTypedCharLimit, 0);
    g_editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NumberBoxProc)));
  }
  // Shown only now that its font is set: an edit box that is already visible redraws at
  // WM_SETFONT, a round of server requests per box at Wine's start-up. SW_SHOWNA: the show
  // state the program was started with belongs to the main window, never to a child.
  ShowWindow(control, SW_SHOWNA);
  return control;
}

}  // namespace

void CreateMainControls(HWND parent, HWND (&controls)[kMainControlCount], int dpi) {
  for (const ControlSpec& spec : kControls) {
    controls[spec.id - kIdTaskTime] = CreateControl(parent, spec, dpi);
  }
}

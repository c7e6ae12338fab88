#include "ui/hotkey_dialog_win.h"

#include <commctrl.h>

#include <string>

#include "text/win/win.h"
#include "ui/settings_win.h"

namespace {

constexpr wchar_t kClassName[] = L"PlinthwoodX5HotkeyDialog";
constexpr UINT kKeyPressed = WM_APP + 1;  // wParam: the virtual key; lParam: its modifiers
constexpr int kClientWidth = 280;
constexpr int kClientHeight = 118;
constexpr int kMargin = 10;

struct Choice {
  MainWindow* main = nullptr;
  HWND dialog = nullptr;
  HWND keyLabel = nullptr;  // "当前快捷键: ..."
  HWND message = nullptr;   // why a key was refused, or that it could not be saved
  bool taskLock = true;
  bool done = false;
  unsigned int heldModifiers = 0;  // as the keyboard hook has seen them go down
};

// The one open dialog, for the keyboard hook, which has no other way to it.
Choice* openChoice = nullptr;

Hotkey& KeyOf(Choice& choice) {
  return choice.taskLock ? choice.main->taskKey : choice.main->levelKey;
}
bool& RegisteredOf(Choice& choice) {
  return choice.taskLock ? choice.main->taskKeyRegistered : choice.main->levelKeyRegistered;
}
const Hotkey& OtherKeyOf(const Choice& choice) {
  return choice.taskLock ? choice.main->levelKey : choice.main->taskKey;
}
int HotkeyIdOf(const Choice& choice) {
  return choice.taskLock ? kTaskHotkey : kLevelHotkey;
}
Text LockName(bool taskLock) {
  return taskLock ? "任务时间不减" : "关卡时间锁定为零";
}
Text KeyNameOrNone(Hotkey key) {
  return key.IsNone() ? Text("无") : HotkeyName(key);
}

void SetText(HWND control, const std::wstring& text) {
  SetWindowTextW(control, text.c_str());
}

void ShowCurrentKey(Choice& choice) {
  SetText(choice.keyLabel, WideFromText(ConcatTexts("当前快捷键: ", KeyNameOrNone(KeyOf(choice)))));
}

unsigned int ModifierOfKey(DWORD vk) {
  switch (vk) {
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
      return kModControl;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
      return kModAlt;
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
      return kModShift;
    default:
      return 0;
  }
}

bool IsWindowsKey(DWORD vk) {
  return vk == VK_LWIN || vk == VK_RWIN;
}

// The modifiers held, by the thread's key state (key messages) or the keyboard's (the hook).
template <class KeyState>
unsigned int ModifiersDown(KeyState keyState) {
  unsigned int modifiers = 0;
  if (keyState(VK_CONTROL) < 0) modifiers |= kModControl;
  if (keyState(VK_MENU) < 0) modifiers |= kModAlt;
  if (keyState(VK_SHIFT) < 0) modifiers |= kModShift;
  return modifiers;
}

// The lock's key is now `key` (registered or none): saved, and the dialog closed; when it
// could not be saved the dialog stays to say so.
void Keep(Choice& choice, Hotkey key, bool registered) {
  KeyOf(choice) = key;
  RegisteredOf(choice) = registered;
  ShowCurrentKey(choice);
  MainWindow& main = *choice.main;
  UpdateLockTip(main, choice.taskLock ? main.任务时间_选择框 : main.关卡时间_选择框, key,
                registered);
  if (WriteHotkeySettings(HotkeySettings{main.taskKey, main.levelKey})) {
    choice.done = true;
    return;
  }
  std::wstring where = SettingsFilePath();
  SetText(choice.message, WideFromText("已更改，仅本次运行有效：无法保存设置") +
                              (where.empty() ? L"。" : L"到 " + where + L"。") +
                              WideFromText("按 Esc 关闭。"));
}

void Refuse(Choice& choice, const Text& sentence) {
  SetText(choice.message, WideFromText(sentence));
  MessageBeep(MB_ICONWARNING);
}

// A key pressed in the dialog, with the modifiers held with it.
void OnDialogKey(Choice& choice, unsigned int vk, unsigned int modifiers) {
  if (choice.done || vk == 0 || vk > 0xFF) return;
  if (modifiers == 0 && vk == VK_ESCAPE) {
    choice.done = true;  // the key stays as it is
    return;
  }
  const int id = HotkeyIdOf(choice);
  HWND owner = choice.main->window;
  if (modifiers == 0 && (vk == VK_BACK || vk == VK_DELETE)) {
    UnregisterHotKey(owner, id);
    Keep(choice, Hotkey{}, false);
    return;
  }
  const Hotkey key{modifiers, vk};
  if (modifiers == kModShift && TypesACharacter(vk)) {
    Refuse(choice, "Shift 加这个键会让其它程序无法输入它，请同时按住 Ctrl 或 Alt。");
    return;
  }
  if (!IsChoosableHotkey(key)) {
    Refuse(choice, "请同时按住 Ctrl、Alt 或 Shift，或按 F1 到 F24 中的一个键。");
    return;
  }
  if (key == OtherKeyOf(choice)) {
    Refuse(choice, ConcatTexts(HotkeyName(key), " 已是“", LockName(!choice.taskLock),
                               "”的快捷键，请换一个。"));
    return;
  }
  if (key == KeyOf(choice) && RegisteredOf(choice)) {
    choice.done = true;
    return;
  }
  // The old key is given up only once the new one is ours; if it cannot be, the old one is
  // taken back.
  UnregisterHotKey(owner, id);
  if (!RegisterLockHotkey(owner, id, key)) {
    RegisteredOf(choice) = RegisterLockHotkey(owner, id, KeyOf(choice));
    Refuse(choice, ConcatTexts(HotkeyName(key), " 已被其它程序占用，请换一个。"));
    return;
  }
  Keep(choice, key, true);
}

// Keys reach the dialog through a low-level hook: a key that is already a hotkey, ours or
// another program's, never comes as a key message, and the dialog must see it to take or
// refuse it. Only while the dialog is the active window; the keys it takes go no further.
LRESULT CALLBACK KeyboardHook(int code, WPARAM message, LPARAM data) {
  Choice* choice = openChoice;
  if (code != HC_ACTION || choice == nullptr) return CallNextHookEx(nullptr, code, message, data);
  const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
  const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  if (unsigned int modifier = ModifierOfKey(key->vkCode)) {
    choice->heldModifiers =
        down ? choice->heldModifiers | modifier : choice->heldModifiers & ~modifier;
    return CallNextHookEx(nullptr, code, message, data);
  }
  if (IsWindowsKey(key->vkCode) || GetForegroundWindow() != choice->dialog) {
    return CallNextHookEx(nullptr, code, message, data);
  }
  if (down) {
    const unsigned int modifiers = choice->heldModifiers | ModifiersDown(GetAsyncKeyState);
    PostMessageW(choice->dialog, kKeyPressed, key->vkCode, static_cast<LPARAM>(modifiers));
  }
  return 1;
}

LRESULT CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Choice* choice = openChoice;
  if (choice == nullptr || choice->dialog != window) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  switch (message) {
    case kKeyPressed:
      OnDialogKey(*choice, static_cast<unsigned int>(wParam), static_cast<unsigned int>(lParam));
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // Without the hook (it could not be set): the keys that are nobody's hotkey yet.
      if (!ModifierOfKey(static_cast<DWORD>(wParam))) {
        OnDialogKey(*choice, static_cast<unsigned int>(wParam), ModifiersDown(GetKeyState));
      }
      return 0;
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      return 0;  // Alt alone does not open the window menu: it is part of a key being chosen
    case WM_CLOSE:
      choice->done = true;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND AddLabel(HWND dialog, const std::wstring& text, int y, int height) {
  HWND label =
      CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, kMargin, y,
                      kClientWidth - 2 * kMargin, height, dialog, nullptr, nullptr, nullptr);
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
               FALSE);
  return label;
}

HWND CreateDialogWindow(HWND owner, Choice& choice) {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DialogProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = kClassName;
    return RegisterClassExW(&windowClass) != 0;
  }();
  if (!registered) return nullptr;
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const DWORD exStyle = WS_EX_DLGMODALFRAME;
  RECT frame{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  RECT ownerRect{};
  GetWindowRect(owner, &ownerRect);
  const int left = (ownerRect.left + ownerRect.right - width) / 2;
  const int top = (ownerRect.top + ownerRect.bottom - height) / 2;
  HWND dialog =
      CreateWindowExW(exStyle, kClassName, WideFromText("设置快捷键").c_str(), style, left, top,
                      width, height, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (dialog == nullptr) return nullptr;
  choice.dialog = dialog;
  AddLabel(dialog, WideFromText(ConcatTexts("“", LockName(choice.taskLock), "”")), 8, 16);
  choice.keyLabel = AddLabel(dialog, L"", 26, 16);
  ShowCurrentKey(choice);
  AddLabel(dialog,
           WideFromText("请按新的快捷键: Ctrl、Alt、Shift 加一个键，或 F1 到 F24。\n"
                        "Esc 保留原键，Backspace 或 Delete 清除。"),
           46, 30);
  choice.message = AddLabel(dialog, L"", 80, 30);
  return dialog;
}

}  // namespace

void UpdateLockTip(MainWindow& main, HWND box, Hotkey key, bool registered) {
  if (main.tooltip == nullptr) return;  // made later, from the keys as they are then
  std::wstring text = WideFromText(HotkeyTip(key, registered));
  TOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_IDISHWND;
  tool.hwnd = main.window;
  tool.uId = reinterpret_cast<UINT_PTR>(box);
  tool.lpszText = text.data();
  SendMessageW(main.tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

bool RegisterLockHotkey(HWND window, int hotkeyId, Hotkey key) {
  if (key.IsNone()) return false;
  return RegisterHotKey(window, hotkeyId, key.modifiers | MOD_NOREPEAT, key.key) != 0;
}

void OnLockBoxRightClicked(MainWindow& main, HWND box) {
  if (openChoice != nullptr) return;
  Choice choice;
  choice.main = &main;
  choice.taskLock = box == main.任务时间_选择框;
  openChoice = &choice;
  if (CreateDialogWindow(main.window, choice) == nullptr) {
    openChoice = nullptr;
    return;
  }
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHook, GetModuleHandleW(nullptr), 0);
  EnableWindow(main.window, FALSE);
  ShowWindow(choice.dialog, SW_SHOWNORMAL);
  SetForegroundWindow(choice.dialog);
  SetFocus(choice.dialog);
  // The dialog's own loop: the main window's timer and messages go on meanwhile.
  MSG message;
  while (!choice.done) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));  // for the program's own loop
      break;
    }
    if (got < 0) break;
    // Without the hook, one of our own keys pressed in the dialog comes as the hotkey.
    if (message.message == WM_HOTKEY && message.hwnd == main.window &&
        GetForegroundWindow() == choice.dialog) {
      OnDialogKey(choice, HIWORD(message.lParam), LOWORD(message.lParam) & 7u);
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (hook != nullptr) UnhookWindowsHookEx(hook);
  // The owner first, so that it is the window that comes back to the front.
  EnableWindow(main.window, TRUE);
  DestroyWindow(choice.dialog);
  openChoice = nullptr;
}

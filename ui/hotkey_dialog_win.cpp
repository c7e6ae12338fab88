#include "ui/hotkey_dialog_win.h"

#include <commctrl.h>

#include <iterator>
#include <string>

#include "text/win/win.h"
#include "ui/main_controls_win.h"
#include "ui/modal_loop_win.h"
#include "ui/settings_win.h"
#include "ui/window_scale_win.h"

namespace {

constexpr wchar_t kClassName[] = L"PlinthwoodX5HotkeyDialog";
constexpr UINT kKeyPressed = WM_APP + 1;  // wParam: the virtual key; lParam: its modifiers
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;
// The layout at 96 DPI: labels one under the other, each as high as its text.
constexpr int kClientWidth = 280;
constexpr int kMargin = 10;
constexpr int kBottomMargin = 8;

constexpr char kInstructions[] =
    "请按新的快捷键: Ctrl、Alt、Shift 加一个键，或 F1 到 F24。\n"
    "Esc 保留原键，Backspace 或 Delete 清除。";
constexpr char kShiftRefused[] = "Shift 加这个键会让其它程序无法输入它，请同时按住 Ctrl 或 Alt。";
constexpr char kNoModifierRefused[] = "请同时按住 Ctrl、Alt 或 Shift，或按 F1 到 F24 中的一个键。";
constexpr char kInputMethodRefused[] = "Ctrl+Space 用来开关输入法，请换一个。";
// The longest name a key can have: the texts that name a key make room for it.
constexpr Hotkey kLongestNamedKey{kModControl | kModAlt | kModShift, 0x22};  // PageDown

struct Choice {
  MainWindow* main = nullptr;
  HWND dialog = nullptr;
  HWND keyLabel = nullptr;  // "当前快捷键: ..."
  HWND message = nullptr;   // why a key was refused, or that it could not be saved
  ModalLoop* modal = nullptr;
  // The keyboard hook, set while a key is awaited (null: it could not be set, and keys come
  // as key messages and hotkeys).
  HHOOK hook = nullptr;
  bool taskLock = true;
  bool notSaved = false;  // the key changed but could not be saved: closing is all that is left
  unsigned int heldModifiers = 0;  // as the keyboard hook has seen them go down
  bool windowsKeyHeld = false;
};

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

std::wstring CurrentKeyText(Hotkey key) {
  return WideFromText(ConcatTexts("当前快捷键: ", KeyNameOrNone(key)));
}
Text OtherLocksKeyRefused(Hotkey key, bool taskLock) {
  return ConcatTexts(HotkeyName(key), " 已是“", LockName(!taskLock), "”的快捷键，请换一个。");
}
Text TakenKeyRefused(Hotkey key) {
  return ConcatTexts(HotkeyName(key), " 已被其它程序占用，请换一个。");
}
std::wstring NotSavedSentence() {
  const std::wstring where = SettingsFilePath();
  return WideFromText("已更改，仅本次运行有效：无法保存设置") +
         (where.empty() ? L"。" : L"到 " + where + L"。") + WideFromText("按 Esc 关闭。");
}

void SetText(HWND control, const std::wstring& text) {
  SetWindowTextW(control, text.c_str());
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

// No key is awaited any more: the hook goes before anything else happens (a hook that answers
// late is removed by Windows, and while it waits every key of the desktop waits).
void RemoveHook(Choice& choice) {
  if (choice.hook == nullptr) return;
  UnhookWindowsHookEx(choice.hook);
  choice.hook = nullptr;
}

// The dialog is over; its window goes once the modal loop has returned.
void End(Choice& choice) {
  RemoveHook(choice);
  choice.modal->End();
}

// The lock's key is now `key` (registered or none): saved, and the dialog closed; when it
// could not be saved the dialog stays to say so.
void Keep(Choice& choice, Hotkey key, bool registered) {
  KeyOf(choice) = key;
  RegisteredOf(choice) = registered;
  SetText(choice.keyLabel, CurrentKeyText(key));
  MainWindow& main = *choice.main;
  UpdateLockTip(main, choice.taskLock ? main.任务时间_选择框 : main.关卡时间_选择框, key,
                registered);
  RemoveHook(choice);
  if (WriteHotkeySettings(HotkeySettings{main.taskKey, main.levelKey})) {
    End(choice);
    return;
  }
  choice.notSaved = true;
  SetText(choice.message, NotSavedSentence());
}

void Refuse(Choice& choice, const Text& sentence) {
  SetText(choice.message, WideFromText(sentence));
  MessageBeep(MB_ICONWARNING);
}

// A key pressed in the dialog, with the modifiers held with it. False for a key that is not
// the dialog's: the system's own keys (Alt+F4 closes the dialog through the window's default
// handling, as it closes any window).
bool OnDialogKey(Choice& choice, unsigned int vk, unsigned int modifiers) {
  if (choice.modal->Ended() || vk == 0 || vk > 0xFF) return false;
  const Hotkey key{modifiers, vk};
  if (ReservedKeyOf(key) == ReservedKey::kSystem) return false;
  if (modifiers == 0 && vk == VK_ESCAPE) {
    End(choice);  // the key stays as it is
    return true;
  }
  if (choice.notSaved) return true;
  const int id = HotkeyIdOf(choice);
  HWND owner = choice.main->window;
  if (modifiers == 0 && (vk == VK_BACK || vk == VK_DELETE)) {
    UnregisterHotKey(owner, id);
    Keep(choice, Hotkey{}, false);
    return true;
  }
  if (modifiers == kModShift && TypesACharacter(vk)) {
    Refuse(choice, kShiftRefused);
    return true;
  }
  if (ReservedKeyOf(key) == ReservedKey::kInputMethod) {
    Refuse(choice, kInputMethodRefused);
    return true;
  }
  if (!IsChoosableHotkey(key)) {
    Refuse(choice, kNoModifierRefused);
    return true;
  }
  if (key == OtherKeyOf(choice)) {
    Refuse(choice, OtherLocksKeyRefused(key, choice.taskLock));
    return true;
  }
  if (key == KeyOf(choice) && RegisteredOf(choice)) {
    End(choice);
    return true;
  }
  // The old key is given up only once the new one is ours; if it cannot be, the old one is
  // taken back.
  UnregisterHotKey(owner, id);
  if (!RegisterLockHotkey(owner, id, key)) {
    RegisteredOf(choice) = RegisterLockHotkey(owner, id, KeyOf(choice));
    Refuse(choice, TakenKeyRefused(key));
    return true;
  }
  Keep(choice, key, true);
  return true;
}

ATOM g_dialogClass = 0;

// The dialog of this thread that is the foreground window, if there is one. The keyboard
// hook runs on the thread that set it, the dialog's, and finds its state through the window.
Choice* ChoiceInFront() {
  HWND front = GetForegroundWindow();
  if (front == nullptr || GetWindowThreadProcessId(front, nullptr) != GetCurrentThreadId() ||
      GetClassLongPtrW(front, GCW_ATOM) != g_dialogClass) {
    return nullptr;
  }
  return reinterpret_cast<Choice*>(GetWindowLongPtrW(front, GWLP_USERDATA));
}

// Keys reach the dialog through a low-level hook: a key that is already a hotkey, ours or
// another program's, never comes as a key message, and the dialog must see it to take or
// refuse it. Only while the dialog is the foreground window, and never the system's keys:
// Alt+F4, Alt+Tab, Alt+Esc, Ctrl+Esc, Alt+Space and everything pressed with a Windows key go
// on as if there were no hook; Ctrl+Space goes on to the input method and is refused.
LRESULT CALLBACK KeyboardHook(int code, WPARAM message, LPARAM data) {
  Choice* choice = code == HC_ACTION ? ChoiceInFront() : nullptr;
  if (choice == nullptr || choice->hook == nullptr) {
    return CallNextHookEx(nullptr, code, message, data);
  }
  const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
  const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  if (unsigned int modifier = ModifierOfKey(key->vkCode)) {
    choice->heldModifiers =
        down ? choice->heldModifiers | modifier : choice->heldModifiers & ~modifier;
    return CallNextHookEx(nullptr, code, message, data);
  }
  if (IsWindowsKey(key->vkCode)) {
    choice->windowsKeyHeld = down;
    return CallNextHookEx(nullptr, code, message, data);
  }
  // A key's release goes on as it came: only its press was the dialog's.
  if (!down || choice->windowsKeyHeld || GetAsyncKeyState(VK_LWIN) < 0 ||
      GetAsyncKeyState(VK_RWIN) < 0) {
    return CallNextHookEx(nullptr, code, message, data);
  }
  const unsigned int modifiers = choice->heldModifiers | ModifiersDown(GetAsyncKeyState);
  const ReservedKey reserved = ReservedKeyOf(Hotkey{modifiers, key->vkCode});
  if (reserved == ReservedKey::kSystem) return CallNextHookEx(nullptr, code, message, data);
  PostMessageW(choice->dialog, kKeyPressed, key->vkCode, static_cast<LPARAM>(modifiers));
  if (reserved == ReservedKey::kInputMethod) return CallNextHookEx(nullptr, code, message, data);
  return 1;
}

// Without the hook, one of our own keys pressed in the dialog comes as the main window's
// hotkey: the dialog takes it.
bool TakeHotkey(const MSG& message, void* context) {
  auto& choice = *static_cast<Choice*>(context);
  if (message.message != WM_HOTKEY || message.hwnd != choice.main->window ||
      GetForegroundWindow() != choice.dialog) {
    return false;
  }
  OnDialogKey(choice, HIWORD(message.lParam), LOWORD(message.lParam) & 7u);
  return true;
}

LRESULT CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    static_cast<Choice*>(create->lpCreateParams)->dialog = window;
  }
  auto* choice = reinterpret_cast<Choice*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (choice == nullptr || choice->modal == nullptr) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  switch (message) {
    case kKeyPressed:
      OnDialogKey(*choice, static_cast<unsigned int>(wParam), static_cast<unsigned int>(lParam));
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // Without the hook: the keys that are nobody's hotkey yet. With it, only the keys it let
      // through come here, for the window's default handling (Alt+F4 closes).
      if (choice->hook == nullptr && !ModifierOfKey(static_cast<DWORD>(wParam)) &&
          OnDialogKey(*choice, static_cast<unsigned int>(wParam), ModifiersDown(GetKeyState))) {
        return 0;
      }
      if (message == WM_KEYDOWN) return 0;
      break;
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      return 0;  // Alt alone does not open the window menu: it is part of a key being chosen
    case WM_ACTIVATE:
      // Another window in front, the game's for one: the dialog ends as Esc ends it, and the
      // keyboard is left alone.
      if (LOWORD(wParam) == WA_INACTIVE) End(*choice);
      break;
    case WM_CLOSE:
      End(*choice);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The dialog, hidden, with its controls: laid out at the main window's DPI, each label as high
// as the tallest text it may show, the client area holding them all and the frame around it
// as the system draws it.
HWND CreateDialogWindow(Choice& choice) {
  if (g_dialogClass == 0) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DialogProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = kClassName;
    g_dialogClass = RegisterClassExW(&windowClass);
    if (g_dialogClass == 0) return nullptr;
  }
  MainWindow& main = *choice.main;
  HWND dialog = CreateWindowExW(kExStyle, kClassName, WideFromText("设置快捷键").c_str(), kStyle, 0,
                                0, 0, 0, main.window, nullptr, GetModuleHandleW(nullptr), &choice);
  if (dialog == nullptr) return nullptr;

  const Text lockName = ConcatTexts("“", LockName(choice.taskLock), "”");
  const std::wstring keyTexts[] = {CurrentKeyText(KeyOf(choice)), CurrentKeyText(kLongestNamedKey)};
  const std::wstring messages[] = {
      WideFromText(kShiftRefused),
      WideFromText(kNoModifierRefused),
      WideFromText(kInputMethodRefused),
      WideFromText(OtherLocksKeyRefused(kLongestNamedKey, choice.taskLock)),
      WideFromText(TakenKeyRefused(kLongestNamedKey)),
      NotSavedSentence(),
  };
  constexpr int kWidth = kClientWidth - 2 * kMargin;
  const ControlSpec specs[] = {
      {1, ControlKind::kLabel, kMargin, 8, kWidth, 16, lockName.c_str(), kFitsText},
      {2, ControlKind::kLabel, kMargin, 2, kWidth, 16, "", kFitsText | kBelowPrevious, keyTexts,
       std::size(keyTexts)},
      {3, ControlKind::kLabel, kMargin, 4, kWidth, 30, kInstructions, kFitsText | kBelowPrevious},
      {4, ControlKind::kLabel, kMargin, 4, kWidth, 30, "", kFitsText | kBelowPrevious, messages,
       std::size(messages)},
  };
  HWND controls[std::size(specs)];
  const int bottom = CreateControls(dialog, specs, controls, main.dpi);
  choice.keyLabel = controls[1];
  choice.message = controls[3];
  SetText(choice.keyLabel, keyTexts[0]);

  RECT frame{0, 0, Scaled(kClientWidth, main.dpi), bottom + Scaled(kBottomMargin, main.dpi)};
  AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  RECT ownerRect{};
  GetWindowRect(main.window, &ownerRect);
  SetWindowPos(dialog, nullptr, (ownerRect.left + ownerRect.right - width) / 2,
               (ownerRect.top + ownerRect.bottom - height) / 2, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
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
  // A disabled main window has a modal window over it already (this dialog, the Other window
  // or a question): nothing opens over that.
  if (!IsWindowEnabled(main.window)) return;
  Choice choice;
  choice.main = &main;
  choice.taskLock = box == main.任务时间_选择框;
  HWND dialog = CreateDialogWindow(choice);
  if (dialog == nullptr) return;
  ModalLoop modal(dialog);
  choice.modal = &modal;
  choice.hook = SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHook, GetModuleHandleW(nullptr), 0);
  // The main window's timer and messages go on meanwhile.
  modal.Run(false, TakeHotkey, &choice);
  RemoveHook(choice);
}

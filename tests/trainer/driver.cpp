/*
 * Drives programs under test from outside, as a user would. ChildProcess starts a program from its
 * build path and ends it when dropped; window lookups enumerate the process's visible top-level
 * windows and poll through WaitUntil. Input goes either through SendInput or through xdotool,
 * started as a Unix program. Screen reads copy the control's visible rectangle into a 32-bit
 * bitmap and count matching pixels, and game values come back as one text line over a pipe named
 * after the process id. Most waits poll up to a time limit, so a failed step gives null, false or
 * an empty result instead of hanging.
 */
#include "tests/trainer/driver.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// Each byte becomes one wchar_t, so only ASCII text keeps its meaning; a multi-byte UTF-8
// character is widened byte by byte.
std::wstring Widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// All events go in one SendInput call, so no other input is interleaved with them; how many were
// inserted is not checked.
void SendInputs(std::vector<INPUT>& inputs) {
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

}  // namespace

std::wstring WindowsPath(const std::string& path) {
  std::wstring wide = Widen(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (!path.empty() && path[0] == '/') wide = L"Z:" + wide;  // Wine's drive for the Unix root
  return wide;
}

ChildProcess::ChildProcess(const std::string& exePath, const std::wstring& arguments) {
  std::wstring exe = WindowsPath(exePath);
  // The folder is everything before the last backslash and becomes the child's current directory;
  // with no backslash, rfind gives npos and the whole path is used.
  std::wstring folder = exe.substr(0, exe.rfind(L'\\'));
  // Quoting keeps an executable path with spaces as one argument on the child's command line.
  std::wstring command = L"\"" + exe + L"\"";
  if (!arguments.empty()) command += L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &info_)) {
    // Zeroing on failure makes Started() false and leaves the destructor nothing to close.
    info_ = PROCESS_INFORMATION{};
    return;
  }
  // Gives the child up to 60 s to reach its input-idle state, so its first windows usually exist
  // on return; the wait's result is not checked.
  WaitForInputIdle(info_.hProcess, 60000);
}

ChildProcess::~ChildProcess() {
  // Killing first makes sure the process has ended before its handles are closed.
  Kill();
  if (info_.hThread) CloseHandle(info_.hThread);
  if (info_.hProcess) CloseHandle(info_.hProcess);
}

bool ChildProcess::Running() const {
  // A zero-length wait that times out means the process object is not yet signalled, i.e. still
  // running.
  return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

DWORD ChildProcess::WaitForExit(DWORD waitMs) {
  // A child that never started reports STILL_ACTIVE, the same as a wait that ran out.
  if (!info_.hProcess) return STILL_ACTIVE;
  WaitForSingleObject(info_.hProcess, waitMs);
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

void ChildProcess::Kill() {
  if (Running()) {
    // Exit code 99 marks a killed child; the wait makes Kill return only after the process has
    // really ended, or after 60 s.
    TerminateProcess(info_.hProcess, 99);
    WaitForSingleObject(info_.hProcess, 60000);
  }
}

// The first visible top-level window of the process that the test accepts, or null.
template <class Accept>
HWND VisibleTopWindowOf(DWORD processId, Accept accept) {
  // EnumWindows passes one LPARAM, so everything the capture-less callback needs is bundled here;
  // a lambda without captures converts to the plain function pointer EnumWindows takes.
  struct Search {
    DWORD processId;
    Accept* accept;
    HWND found;
  } search{processId, &accept, nullptr};
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        auto* s = reinterpret_cast<Search*>(parameter);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->processId && IsWindowVisible(window) && (*s->accept)(window)) {
          s->found = window;
          // Returning FALSE stops the enumeration at the first accepted window.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForTopWindow(DWORD processId, const std::wstring& caption, DWORD waitMs) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        found =
            VisibleTopWindowOf(processId, [&](HWND window) { return TextOf(window) == caption; });
        return found != nullptr;
      },
      waitMs);
  return found;
}

RECT ClientRectOf(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  // With two points, MapWindowPoints turns the screen rectangle into the parent's client
  // coordinates.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

HWND ControlAt(HWND parent, int x, int y) {
  // Only direct children are walked and the first whose top-left corner equals (x, y) exactly
  // wins; no hit gives null.
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT rect = ClientRectOf(child);
    if (rect.left == x && rect.top == y) return child;
  }
  return nullptr;
}

std::wstring TextOf(HWND window) {
  wchar_t buffer[512] = {};
  DWORD_PTR got = 0;
  // The 10 s limit keeps a hung window from blocking; on failure got stays 0, giving an empty
  // text. The buffer holds at most 511 characters plus the terminator.
  SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL, 10000,
                      &got);
  return std::wstring(buffer, got);
}

std::wstring ClassOf(HWND window) {
  wchar_t buffer[64] = {};
  // GetClassNameW returns 0 on failure, which is clamped to an empty name.
  int got = GetClassNameW(window, buffer, 64);
  return std::wstring(buffer, got > 0 ? got : 0);
}

void Click(HWND button) {
  SendMessageW(button, BM_CLICK, 0, 0);
}

bool IsChecked(HWND checkBox) {
  return SendMessageW(checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void BringToFront(HWND window) {
  SetForegroundWindow(window);
  // SetForegroundWindow may be refused; the wait gives it 10 s to take effect and its result is
  // not reported.
  WaitUntil([&] { return GetForegroundWindow() == window; }, 10000);
}

void MouseClick(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  int x = (rect.left + rect.right) / 2, y = (rect.top + rect.bottom) / 2;
  int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  std::vector<INPUT> inputs(3);
  for (INPUT& input : inputs) {
    input.type = INPUT_MOUSE;
    // Absolute mouse coordinates span 0..65535 across the screen. Example: width 1024 and x 512
    // give (512*65535 + 512) / 1023 = 32800.
    input.mi.dx = (x * 65535 + width / 2) / (width - 1);
    input.mi.dy = (y * 65535 + height / 2) / (height - 1);
  }
  // The move comes first, so the press and release land on the control's middle.
  inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
  inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
  SendInputs(inputs);
}

bool WaitForFocus(HWND control, DWORD waitMs) {
  DWORD thread = GetWindowThreadProcessId(control, nullptr);
  return WaitUntil(
      [&] {
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        // Focus is kept per thread, so the focus of the control's own thread is read, not that of
        // the calling thread.
        return GetGUIThreadInfo(thread, &info) && info.hwndFocus == control;
      },
      waitMs);
}

bool ClickToFocus(HWND control) {
  // A click can be lost while the window manager is still activating the window: click again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    MouseClick(control);
    // Up to four attempts of 2.5 s each.
    if (WaitForFocus(control, 2500)) return true;
  }
  return false;
}

void TypeText(const std::wstring& text) {
  std::vector<INPUT> inputs;
  for (wchar_t c : text) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    // With KEYEVENTF_UNICODE the UTF-16 unit travels as the scan code, so the keyboard layout
    // plays no part; each unit is sent as a press and a release.
    input.ki.wScan = c;
    input.ki.dwFlags = KEYEVENTF_UNICODE;
    inputs.push_back(input);
    input.ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
    inputs.push_back(input);
  }
  SendInputs(inputs);
}

void PressKey(WORD virtualKey, bool withControl) {
  std::vector<INPUT> inputs;
  auto key = [&](WORD vk, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = flags;
    inputs.push_back(input);
  };
  // Control is pressed before the key and released after it, so it is held across the key.
  if (withControl) key(VK_CONTROL, 0);
  key(virtualKey, 0);
  key(virtualKey, KEYEVENTF_KEYUP);
  if (withControl) key(VK_CONTROL, KEYEVENTF_KEYUP);
  SendInputs(inputs);
}

void PutOnClipboard(const std::wstring& text) {
  // Another program may hold the clipboard; the open is retried for up to 10 s and the outcome is
  // not checked.
  WaitUntil([] { return OpenClipboard(nullptr) != FALSE; }, 10000);
  EmptyClipboard();
  // The size includes the terminating zero that CF_UNICODETEXT text needs: "ab" takes 6 bytes.
  std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  std::memcpy(GlobalLock(memory), text.c_str(), bytes);
  GlobalUnlock(memory);
  SetClipboardData(CF_UNICODETEXT, memory);  // the clipboard owns it now
  CloseClipboard();
}

int CountPixelsOfColour(HWND control, COLORREF colour) {
  RECT rect{};
  GetWindowRect(control, &rect);
  // Only what lies within the parent's client area is painted.
  RECT parentClient{};
  HWND parent = GetParent(control);
  GetClientRect(parent, &parentClient);
  // The parent's client rectangle is turned into screen coordinates so that it can be intersected
  // with the control's screen rectangle.
  MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&parentClient), 2);
  IntersectRect(&rect, &rect, &parentClient);
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return 0;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so pixel i lies in row i / width counted from the
  // top.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // Copying from the screen means whatever is shown there is counted, including windows that cover
  // the control.
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  // Text is drawn smoothed: count the pixels in which the colour's channel stands out, as it
  // does in the colour itself (255 red, 65280 green) and in its blends with the background.
  auto channels = [](COLORREF c) {
    return std::array<int, 3>{GetRValue(c), GetGValue(c), GetBValue(c)};
  };
  std::array<int, 3> wanted = channels(colour);
  int count = 0;
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  for (int i = 0; i < width * height; ++i) {
    // In a 32-bit DIB pixel read as one integer, red sits in bits 16-23, green in bits 8-15 and
    // blue in bits 0-7.
    std::array<int, 3> got{static_cast<int>((pixels[i] >> 16) & 0xFF),
                           static_cast<int>((pixels[i] >> 8) & 0xFF),
                           static_cast<int>(pixels[i] & 0xFF)};
    bool matches = true;
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) {
        // Wherever the wanted colour has channel a above channel b, the pixel's a must exceed its
        // b by at least 60. For red (255, 0, 0), the pixel (200, 120, 130) counts but (200, 150,
        // 130) does not. A grey colour sets no condition, so every pixel counts.
        if (wanted[a] > wanted[b] && got[a] < got[b] + 60) matches = false;
      }
    }
    if (matches) ++count;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return count;
}

GameValues AskGame(DWORD gameProcessId, const std::string& request) {
  wchar_t name[64];
  // The pipe name carries the process id, so each game process is asked separately.
  std::swprintf(name, 64, L"\\\\.\\pipe\\Quernhall-%lu", gameProcessId);
  char reply[256] = {};
  DWORD got = 0;
  GameValues values;
  // The game makes a new pipe instance after each answer: wait for it.
  if (!WaitUntil(
          [&] {
            // CallNamedPipeW connects, writes the request, reads one reply and closes the
            // connection, waiting up to 5 s for a free instance. One byte of the reply buffer is
            // kept back for the terminator written after it.
            return CallNamedPipeW(name, const_cast<char*>(request.data()),
                                  static_cast<DWORD>(request.size()), reply, sizeof(reply) - 1,
                                  &got, 5000) != FALSE;
          },
          30000)) {
    return values;
  }
  reply[got] = '\0';
  long v[5];
  unsigned b[6];
  // The reply must hold five decimal numbers and then six hex bytes; anything else leaves ok
  // false.
  if (std::sscanf(reply, "%ld %ld %ld %ld %ld %x %x %x %x %x %x", &v[0], &v[1], &v[2], &v[3], &v[4],
                  &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 11) {
    return values;
  }
  values.ok = true;
  values.gold = static_cast<std::int32_t>(v[0]);
  values.spirits = static_cast<std::int32_t>(v[1]);
  values.stones = static_cast<std::int32_t>(v[2]);
  values.task = static_cast<std::int32_t>(v[3]);
  values.level = static_cast<std::int32_t>(v[4]);
  char code[32];
  // The bytes are rewritten as two-digit upper-case hex: "1 5 4 88 6d 0" becomes "01 05 04 88 6D
  // 00".
  std::snprintf(code, sizeof(code), "%02X %02X %02X %02X %02X %02X", b[0], b[1], b[2], b[3], b[4],
                b[5]);
  values.code = code;
  return values;
}

void RunUnixProgram(const std::wstring& command) {
  std::wstring line = command;  // CreateProcessW may write into it
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &info)) {
    // The handles are closed at once and the process is not waited for.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
}

namespace {

void RunXdotool(const std::string& arguments) {
  // The arguments are widened byte by byte, so they should be ASCII.
  RunUnixProgram(L"Z:\\usr\\bin\\xdotool " + Widen(arguments));
}

}  // namespace

void XKeys(const std::string& keys) {
  // For example, XKeys("ctrl+F1") runs "xdotool key ctrl+F1".
  RunXdotool("key " + keys);
}

void XMouseOver(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  // From the screen's corner: a pointer that rests there already would not move, and the
  // window would see no mouse come.
  RunXdotool("mousemove 0 0 sleep 0.1 mousemove " + std::to_string((rect.left + rect.right) / 2) +
             " " + std::to_string((rect.top + rect.bottom) / 2));
}

void XRightClick(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  // Windows screen coordinates are passed to xdotool as X screen coordinates; button 3 is the
  // right button.
  RunXdotool("mousemove " + std::to_string((rect.left + rect.right) / 2) + " " +
             std::to_string((rect.top + rect.bottom) / 2) + " click 3");
}

HWND VisibleTooltipOf(DWORD processId) {
  return VisibleTopWindowOf(processId, [](HWND window) {
    // The class name is compared case-insensitively.
    return _wcsicmp(ClassOf(window).c_str(), L"tooltips_class32") == 0;
  });
}

bool IdentifierHandedOutAgain(DWORD id) {
  // The first identifier met twice shows the queue's length; two more rounds of it make sure
  // that no identifier was passed over while ends and starts overlapped.
  std::set<DWORD> seen;
  // At the first repeated identifier, met in round r, the limit becomes 3r + 256, and it is set
  // only once. For example, a repeat in round 300 ends the loop after round 1155.
  int rounds = 200000;
  for (int round = 0; round < rounds; ++round) {
    DWORD threadId = 0;
    HANDLE thread = CreateThread(
        nullptr, 0, [](void*) -> DWORD { return 0; }, nullptr, 0, &threadId);
    // A thread that cannot be created ends the search with false.
    if (thread == nullptr) return false;
    // Waiting for each thread to end frees its identifier before the next thread is created.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    if (threadId == id) return true;
    if (!seen.insert(threadId).second && rounds == 200000) rounds = 3 * round + 256;
  }
  return false;
}

// The references for the start-up benchmark: a program that creates and shows one window
// ("Bare window"), and, built with PLINTH_WITH_MAIN_CONTROLS, the same window with the
// trainer's fourteen controls made at WM_CREATE ("Controls window").
#include <windows.h>

#ifdef PLINTH_WITH_MAIN_CONTROLS
#include "ui/main_controls_win.h"
constexpr wchar_t kCaption[] = L"Controls window";
#else
constexpr wchar_t kCaption[] = L"Bare window";
#endif

namespace {
LRESULT CALLBACK BareWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
#ifdef PLINTH_WITH_MAIN_CONTROLS
  if (message == WM_CREATE) {
    HWND controls[kMainControlCount];
    CreateMainControls(window, controls);
    return 0;
  }
#endif
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = BareWindowProc;
  windowClass.hInstance = instance;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  windowClass.lpszClassName = L"PlinthwoodBareWindow";
  RegisterClassExW(&windowClass);
  HWND window =
      CreateWindowExW(0, L"PlinthwoodBareWindow", kCaption, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                      100, 100, 292, 192, nullptr, nullptr, instance, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

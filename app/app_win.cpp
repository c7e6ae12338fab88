#include <windows.h>

#include "app/globals.h"
#include "ui/main_window.h"

int RunApplication() {
  CreateGlobals();
  if (CreateMainWindow() == nullptr) return 1;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

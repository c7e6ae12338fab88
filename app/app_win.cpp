#include <windows.h>

#include "app/app.h"
#include "globals/globals.h"
#include "ui/main_window_win.h"
#include "update/update_flow_win.h"

int RunApplication() {
  RemoveSetAsideProgram();
  CreateGlobals();
  if (CreateMainWindow() == nullptr) return 1;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

#include <windows.h>

#include "app/app.h"
#include "globals/globals.h"
#include "text/win/worker.h"
#include "ui/main_window_win.h"
#include "update/update_flow_win.h"

int RunApplication() {
  RemoveSetAsideProgram();
  CreateGlobals();
  if (CreateMainWindow() == nullptr) return 1;
  MSG message;
  // The loop also watches the held game's end (see WatchGameEnd).
  while (GetMessageWatching(&message) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

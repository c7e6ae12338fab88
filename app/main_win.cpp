#include <windows.h>

#include "app/app.h"

// The command line is not read. Returning runs the registered exit routine.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return RunApplication();
}

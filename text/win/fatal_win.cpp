// On Windows the fatal error is a message box with no owner window.
#include "text/win/win.h"

void ReportFatalError(const Text& boxText) {
  MessageBoxW(nullptr, WideFromText(boxText).c_str(), WideFromText("错误").c_str(),
              MB_OK | MB_ICONERROR);
}

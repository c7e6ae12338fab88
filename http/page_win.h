// Helpers shared by the page side's Win32 files.
#pragma once

#include <windows.h>

#include "http/wininet_page.h"
#include "text/win/win.h"

namespace page {

// Dispatches the window messages waiting on the calling thread, so that a window whose
// handler makes a request stays responsive.
void ProcessWaitingMessages();

// Owns one WinINet handle and closes it through the late-bound wrapper.
using InternetHandle = UniqueResource<HINTERNET, wininet::InternetCloseHandle>;

}  // namespace page

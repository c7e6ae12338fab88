// Test build of the trainer only: its copy of the global state is compiled with
// -finstrument-functions, and each entry into the exit routine appends a line to the file
// named by PLINTH_EXIT_LOG, so that a test can see that it ran however the trainer ended.
#include <windows.h>

#include <cstdio>

#include "globals/globals.h"

extern "C" {

__attribute__((no_instrument_function)) void __cyg_profile_func_enter(void* function, void*) {
  if (function != reinterpret_cast<void*>(&ReleaseGlobals)) return;
  wchar_t file[MAX_PATH];
  if (!GetEnvironmentVariableW(L"PLINTH_EXIT_LOG", file, MAX_PATH)) return;
  if (FILE* out = _wfopen(file, L"ab")) {
    fputs("ReleaseGlobals\n", out);
    fclose(out);
  }
}

__attribute__((no_instrument_function)) void __cyg_profile_func_exit(void*, void*) {}
}

// The update tests' build of the trainer: each run of the exit routine appends a line to the
// file named by PLINTH_EXIT_LOG, so that a test sees that it ran however the trainer ended.
#include <windows.h>

#include <cstdio>

#include "globals/exit_hook.h"

void NoteGlobalsReleased() {
  wchar_t file[MAX_PATH];
  if (!GetEnvironmentVariableW(L"PLINTH_EXIT_LOG", file, MAX_PATH)) return;
  if (FILE* out = _wfopen(file, L"ab")) {
    fputs("ReleaseGlobals\n", out);
    fclose(out);
  }
}

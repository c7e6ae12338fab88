// The update tests' build of the trainer: each run of the exit routine appends a line to the
// file named by PLINTH_EXIT_LOG, so that a test sees that it ran however the trainer ended.
// With PLINTH_INSTALL_PAUSE naming a file, an install midway creates that file and waits
// until the test deletes it (at most a minute), so that a test can act in the middle.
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

void NoteInstallMidway() {
  wchar_t file[MAX_PATH];
  if (!GetEnvironmentVariableW(L"PLINTH_INSTALL_PAUSE", file, MAX_PATH)) return;
  if (FILE* out = _wfopen(file, L"wb")) fclose(out);
  for (int i = 0; i < 600 && GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
}

#include <windows.h>

#include "app/app.h"

namespace {

// Before anything else loads a DLL: the program's folder (often Downloads, or the game's)
// must never supply one. Where SetDefaultDllDirectories exists (Windows 8, and 7 and Vista
// with KB2533623), DLLs and their dependencies come from the system folder only; elsewhere
// the current folder at least leaves the search. The DLLs the program loads by name are
// loaded by their full system path anyway (SystemFunction).
void RestrictDllSearch() {
  SetDllDirectoryW(L"");
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

// The command line is not read. Returning runs the registered exit routine.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  RestrictDllSearch();
  return RunApplication();
}

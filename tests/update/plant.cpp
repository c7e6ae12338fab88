// A DLL planted in a program's folder under a system DLL's name: wherever it is loaded it
// appends the path it was loaded from to the file named by PLINTH_PLANT_MARKER.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t marker[MAX_PATH];
  wchar_t self[MAX_PATH];
  if (!GetEnvironmentVariableW(L"PLINTH_PLANT_MARKER", marker, MAX_PATH)) return TRUE;
  DWORD length = GetModuleFileNameW(module, self, MAX_PATH);
  HANDLE file = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD wrote = 0;
    WriteFile(file, self, length * sizeof(wchar_t), &wrote, nullptr);
    CloseHandle(file);
  }
  return TRUE;
}

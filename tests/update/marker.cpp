// The "new release" of the update tests: records that it started, with its own path in GBK,
// in the file named by PLINTH_UPDATE_MARKER (inherited from the trainer), and ends.
#include <windows.h>

#include <cstdio>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t file[MAX_PATH];
  wchar_t self[MAX_PATH];
  char path[2 * MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"PLINTH_UPDATE_MARKER", file, MAX_PATH)) return 1;
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  WideCharToMultiByte(936, 0, self, -1, path, sizeof(path), nullptr, nullptr);
  FILE* out = _wfopen(file, L"ab");
  if (!out) return 1;
  fprintf(out, "started %s\n", path);
  fclose(out);
  return 0;
}

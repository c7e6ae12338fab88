/*
 * Converts texts between GBK and UTF-16, finds the program's own path and folder, deletes files
 * through the shared busy-file retry, loads system DLLs by full path and drains the calling
 * thread's message queue. Both conversions first ask the system for the size they need, then fill
 * a buffer of exactly that size. ProgramDirectory is ProgramDirectoryWide converted back to GBK,
 * and ProgramDirectoryWide cuts the folder out of ProgramPathWide.
 */
#include "text/win/win.h"

#include <vector>

namespace {
constexpr UINT kGbk = 936;
}

std::wstring WideFromText(const Text& text) {
  if (text.empty()) return std::wstring();
  // The first call, with no buffer, returns the UTF-16 length needed; a failure returns 0, which
  // leaves the result empty.
  int count = MultiByteToWideChar(kGbk, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(count > 0 ? count : 0, L'\0');
  if (count > 0) {
    MultiByteToWideChar(kGbk, 0, text.data(), static_cast<int>(text.size()), wide.data(), count);
  }
  return wide;
}

Text TextFromWide(const std::wstring& wide) {
  if (wide.empty()) return Text();
  int bytes = WideCharToMultiByte(kGbk, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                  nullptr, nullptr);
  Text text(bytes > 0 ? bytes : 0, '\0');
  if (bytes > 0) {
    WideCharToMultiByte(kGbk, 0, wide.data(), static_cast<int>(wide.size()), text.data(), bytes,
                        nullptr, nullptr);
  }
  return text;
}

Text ProgramDirectory() {
  return TextFromWide(ProgramDirectoryWide());
}

std::wstring ProgramPathWide() {
  std::vector<wchar_t> path(MAX_PATH);
  // GetModuleFileNameW returns the full buffer size when it had to cut the path short, so the
  // buffer doubles from MAX_PATH until the result fits; 0 means failure and gives an empty path.
  for (;;) {
    DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (got == 0) return std::wstring();
    if (got < path.size()) return std::wstring(path.data(), got);
    path.resize(path.size() * 2);
  }
}

std::wstring ProgramDirectoryWide() {
  std::wstring full = ProgramPathWide();
  std::size_t slash = full.rfind(L'\\');
  // A path with no backslash, or one only at position 0, gives an empty folder; "C:\App\a.exe"
  // gives "C:\App".
  return slash == std::wstring::npos || slash == 0 ? std::wstring() : full.substr(0, slash);
}

bool DeleteFileAnyway(const std::wstring& path, DWORD limitMs) {
  return RetryWhileFileBusy(
      [&] {
        if (DeleteFileW(path.c_str())) return true;
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return true;
        // A read-only file (a program copied from an archive or a disc) is not deleted as it is.
        DWORD attributes = GetFileAttributesW(path.c_str());
        // Only an access-denied failure on a read-only file clears that attribute and tries the
        // delete once more.
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_READONLY)) {
          SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
          if (DeleteFileW(path.c_str())) return true;
          error = GetLastError();
        }
        // GetFileAttributesW and SetFileAttributesW can overwrite the last error, so the delete's
        // own error is set again for RetryWhileFileBusy, which decides from it whether to try
        // again.
        SetLastError(error);
        return false;
      },
      limitMs);
}

HMODULE LoadSystemLibrary(const wchar_t* dll) {
  // Looked up once: the late-bound calls load their DLL at every call.
  static const std::wstring folder = [] {
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    // A failed call, or a folder too long for the buffer, leaves the folder empty, and then every
    // load returns null.
    return length > 0 && length < MAX_PATH ? std::wstring(path, length) + L"\\" : std::wstring();
  }();
  if (folder.empty()) return nullptr;
  return LoadLibraryExW((folder + dll).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

bool DispatchWaitingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // PostQuitMessage keeps the exit code that WM_QUIT carried in wParam; messages still behind
      // it in the queue are left undispatched.
      PostQuitMessage(static_cast<int>(message.wParam));
      return true;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return false;
}

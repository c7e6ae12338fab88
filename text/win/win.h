// The thin Win32 layer shared by every module: texts at the window and file boundary, the
// one owner of every handle kind, functions of system DLLs bound by name, the message pump
// and the program's own folder.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "text/text.h"

// GBK (code page 936) to UTF-16 and back, whatever the system's ANSI code page is.
std::wstring WideFromText(const Text& text);
Text TextFromWide(const std::wstring& wide);

// The folder that holds the program's executable, without a trailing backslash.
Text ProgramDirectory();
// The program's own path and folder as Windows gives them: a folder whose name holds
// characters outside GBK keeps them here (ProgramDirectory turns them into "?"). Every file
// call on the program's folder takes these.
std::wstring ProgramPathWide();
std::wstring ProgramDirectoryWide();

// A file call (step: returns nonzero on success, sets the last error on failure) tried again
// while it fails with ERROR_ACCESS_DENIED or ERROR_SHARING_VIOLATION: on-access antivirus
// scanners open every new or renamed program for a moment. Backs off from 20 ms to 250 ms,
// for at most limitMs; true once the call succeeded. The last error is the final attempt's.
constexpr DWORD kFileBusyRetryMs = 5000;
template <class Step>
bool RetryWhileFileBusy(Step step, DWORD limitMs = kFileBusyRetryMs) {
  const ULONGLONG end = GetTickCount64() + limitMs;
  DWORD pause = 20;
  for (;;) {
    if (step()) return true;
    DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
        GetTickCount64() + pause > end) {
      SetLastError(error);
      return false;
    }
    Sleep(pause);
    pause = pause * 2 > 250 ? 250 : pause * 2;
  }
}

// Deletes a file whatever its attributes (a read-only file too), retrying while it is busy
// (for at most limitMs). True when the file is gone (or was never there).
bool DeleteFileAnyway(const std::wstring& path, DWORD limitMs = kFileBusyRetryMs);

// Dispatches the window messages waiting on the calling thread and returns: a window whose
// handler blocks (a page request, a file walk, a download's progress report) stays alive.
// The end of the program (WM_QUIT) is posted again for the thread's message loop, and the
// result is true: a caller that waits stops waiting.
bool DispatchWaitingMessages();

// The function `name` of the system DLL `dll`, looked up at the call; null when either is
// missing. The DLL stays loaded. Used for every DLL that the program does not import: the
// HTTP object's WinINet and shlwapi's StrToIntExA are looked up at each call by design, and
// a DLL that only a rarely used operation needs is loaded on first use, since Wine loads
// every imported DLL at start-up and a few large ones (shell32, ole32, bcrypt) make the
// window appear noticeably later.
//
// The DLL is loaded from the system folder by its full path, never by a bare name, which
// would search the program's folder first; its own dependencies are searched from there too.
HMODULE LoadSystemLibrary(const wchar_t* dll);
template <class Fn>
Fn SystemFunction(const wchar_t* dll, const char* name) {
  HMODULE module = LoadSystemLibrary(dll);
  if (module == nullptr) return nullptr;
  // Through void*: FARPROC's own type says nothing about the function's real one.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// SystemFunction typed by the system header's own declaration, so that the name looked up
// and the type called cannot disagree: SYSTEM_FUNCTION(L"bcrypt.dll", BCryptHashData).
#define SYSTEM_FUNCTION(dll, function) SystemFunction<decltype(&::function)>(dll, #function)

// Which values of a handle kind mean "none".
struct NullIsNone {
  template <class Handle>
  static bool IsNone(Handle handle) {
    return handle == Handle();
  }
};
// Kernel handles: CreateFile and the snapshot fail with INVALID_HANDLE_VALUE, most others
// with null.
struct NullOrInvalidIsNone {
  static bool IsNone(HANDLE handle) { return handle == nullptr || handle == INVALID_HANDLE_VALUE; }
};

// The one owner of a handle of any kind: Close releases it, None says which values hold
// nothing. Move-only, so that a handle is closed once.
template <class Handle, auto Close, class None = NullIsNone>
class Unique {
 public:
  Unique() = default;
  explicit Unique(Handle handle) : handle_(handle) {}
  Unique(Unique&& other) noexcept : handle_(other.Release()) {}
  Unique& operator=(Unique&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  ~Unique() { Reset(); }

  Handle Get() const { return handle_; }
  explicit operator bool() const { return !None::IsNone(handle_); }
  Handle Release() { return std::exchange(handle_, Handle()); }
  void Reset(Handle handle = Handle()) {
    if (*this) Close(handle_);
    handle_ = handle;
  }
  // For a function that returns the handle through a pointer: closes the one held first.
  Handle* Put() {
    Reset();
    return &handle_;
  }

 private:
  Handle handle_ = Handle();
};

// The closers of the system's handle kinds. (A dllimport function's address is no constant
// for a template argument under MinGW, hence these small functions.)
inline void CloseKernelHandle(HANDLE handle) {
  CloseHandle(handle);
}
inline void CloseFileSearch(HANDLE search) {
  FindClose(search);
}
inline void CloseRegistryKey(HKEY key) {
  RegCloseKey(key);
}
template <class Interface>
void ReleaseComObject(Interface* object) {
  object->Release();
}

// A kernel handle (process, thread, file, event, snapshot).
using UniqueHandle = Unique<HANDLE, CloseKernelHandle, NullOrInvalidIsNone>;
// A FindFirstFile search.
using UniqueFileSearch = Unique<HANDLE, CloseFileSearch, NullOrInvalidIsNone>;
// An opened registry key.
using UniqueRegistryKey = Unique<HKEY, CloseRegistryKey>;
// A counted reference to a COM object.
template <class Interface>
using UniqueComObject = Unique<Interface*, ReleaseComObject<Interface>>;

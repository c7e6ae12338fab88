// The download side's module state, shared by every HTTP类 object, so that at most one
// download runs in the process. download() writes it before the worker starts; from
// then on the worker owns it, except that stop_download() may close the handles.
#pragma once

#include <atomic>
#include <cstdint>

#include <windows.h>
#include <wininet.h>

#include "http/http_class.h"
#include "http/shared_handle.h"
#include "text/text.h"

struct FileCloser {
  static void Close(HANDLE file) { CloseHandle(file); }
};
struct InternetCloser {
  static void Close(HINTERNET handle);
};

// The partial file; `running` is the running mark, set from the start of download()
// until the worker has ended, and cleared on every failed start.
struct RunningFile {
  std::atomic<bool> running{false};
  SharedHandle<HANDLE, FileCloser> file;
};

extern RunningFile DownloadFile;
extern SharedHandle<HINTERNET, InternetCloser> InternetHandle;
extern Text TargetPath;
extern SharedHandle<HINTERNET, InternetCloser> UrlHandle;
extern std::int32_t TotalLength;
extern ProgressRoutine ProgressCallback;
extern std::int32_t LastPercent;

DWORD WINAPI DownloadWorker(LPVOID resumeOffset);

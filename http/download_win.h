// The download side's module state, shared by every HTTP类 object, so that at most one
// download runs in the process. Everything else a download uses (its partial file, its
// WinINet handles, its length and progress routine) belongs to that one download's own
// record, which its worker alone closes: a newer download or a late stop_download never
// sees or closes another download's handles.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <windows.h>
#include <wininet.h>

#include "http/http_class.h"
#include "text/text.h"

// The running mark (the partial file being open): set from the start of StartDownload until
// the worker has ended, and cleared on every failed start.
struct RunningFile {
  std::atomic<bool> running{false};
};

extern RunningFile DownloadFile;
// The resolved target path of the latest download, kept until the next download or the exit.
extern Text TargetPath;
extern std::int32_t LastPercent;

// A download as its caller asks for it. HTTP类::download fills in all but targetWide and
// length from its arguments; the update flow gives the file in UTF-16 and its length.
struct DownloadRequest {
  ProgressRoutine progress = nullptr;  // called on the worker thread only
  Text address;
  // The file to produce, resolved against the address and the program's folder
  // (ResolveTargetPath; TargetPath keeps the result)...
  Text target;
  // ...unless this names it in UTF-16, as it stands: a folder whose name holds characters
  // outside GBK stays itself.
  std::wstring targetWide;
  std::int32_t attempts = 0;  // the most requests; below 1: kDefaultAttempts
  bool resume = false;        // continue the partial file rather than start it anew
  // An answer that announces a whole file of another length fails the start before a byte
  // is written (-1: any length). The read that would pass the announced length already
  // fails the download.
  std::int64_t length = -1;
};

// Starts the download on a worker thread: 1 once the worker runs, 0 when a download already
// runs or the start fails. Progress, the end and failures reach request.progress.
std::int32_t StartDownload(const DownloadRequest& request);

// The end of the program: stops a running download and waits at most milliseconds for
// the latest worker to end (its failure report made, its handles closed), so that nothing
// the exit routine releases is still in use. The partial file stays for a later resume.
// True when no worker runs any more.
bool StopDownloadForExit(DWORD milliseconds);

// The exit routine's last step: releases TargetPath. A download that still runs (the main
// window closed during it) keeps it until the process ends.
void ReleaseDownloadTargetPath();

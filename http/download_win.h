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

// The running mark (the partial file being open): set from the start of download() until
// the worker has ended, and cleared on every failed start.
struct RunningFile {
  std::atomic<bool> running{false};
};

extern RunningFile DownloadFile;
// The resolved target path of the latest download, kept until the next download or the exit.
extern Text TargetPath;
extern std::int32_t LastPercent;

// Sets what the next call of download() in this process expects, taken by that call: it
// writes to target (a UTF-16 path, so that a folder whose name holds characters outside GBK
// stays itself; "" for download()'s own target text), and an answer that announces a whole
// file of another length than length bytes (-1: any) fails the start before a byte is
// written. The read that would pass the announced length already fails the download.
void ExpectNextDownload(const std::wstring& target, std::int64_t length);

// The end of the program: stops a running download and waits at most milliseconds for
// the latest worker to end (its failure report made, its handles closed), so that nothing
// the exit routine releases is still in use. The partial file stays for a later resume.
// True when no worker runs any more.
bool StopDownloadForExit(DWORD milliseconds);

// The exit routine's last step: releases TargetPath. A download that still runs (the main
// window closed during it) keeps it until the process ends.
void ReleaseDownloadTargetPath();

// One timed download, measured inside the process so that Wine's start-up is not counted:
//   download_bench ours <address> <target>   the HTTP object's download
//   download_bench bare <address>            InternetOpenUrlA + InternetReadFile, 16384 bytes
//   download_bench write <address> <target>  the same loop, each piece written to the target
//                                            as it arrives (the file opened as the download
//                                            opens its partial file)
// Prints: <mode> bytes=<n> seconds=<s> peak=<peak working set bytes> reports=<n>
//         tail=<s from the last progress report to the end: the last 1 percent and the copy>
//         cpu=<the process's user and kernel time, s: what other load on the machine moves least>
#include <windows.h>
#include <wininet.h>
#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "http/download_plan.h"
#include "http/http_class.h"

namespace {

double Now() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

HANDLE Ended;
std::atomic<int> ReportCount{0};
std::atomic<std::int32_t> FinalDone{0};
std::atomic<bool> Completed{false};
double LastProgress = 0;  // when the last progress report came

std::int32_t CountReport(std::int32_t total, std::int32_t done, std::int32_t percent,
                         std::int32_t) {
  ++ReportCount;
  if (percent != 100 && total != 0) LastProgress = Now();
  if (total == 0 || percent == 100) {
    FinalDone = done;
    Completed = percent == 100 && total != 0;
    SetEvent(Ended);
  }
  return 1;
}

double ProcessSeconds() {
  FILETIME created, ended, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
  auto seconds = [](FILETIME t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                               t.dwLowDateTime) /
           1e7;
  };
  return seconds(kernel) + seconds(user);
}

SIZE_T PeakWorkingSet() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PeakWorkingSetSize;
}

// Writes every piece to `file` when it is open; -1 when the address or a write fails.
long long Bare(const char* address, HANDLE file) {
  HINTERNET internet =
      InternetOpenA("Agent0", INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY, nullptr, nullptr, 0);
  Text headers = DownloadHeaders();
  HINTERNET url = InternetOpenUrlA(internet, address, headers.c_str(),
                                   static_cast<DWORD>(headers.size()), kDownloadOpenFlags, 0);
  if (!url) return -1;
  static char buffer[kDownloadChunkBytes];
  long long total = 0;
  DWORD got = 0;
  while (InternetReadFile(url, buffer, sizeof buffer, &got) && got > 0) {
    DWORD wrote = 0;
    if (file != INVALID_HANDLE_VALUE &&
        (!WriteFile(file, buffer, got, &wrote, nullptr) || wrote != got)) {
      total = -1;
      break;
    }
    total += got;
  }
  InternetCloseHandle(url);
  InternetCloseHandle(internet);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const bool ours = std::strcmp(argv[1], "ours") == 0;
  const bool write = std::strcmp(argv[1], "write") == 0;
  if ((ours || write) && argc < 4) return 2;
  long long bytes = 0;
  double tail = 0;
  double start = Now();
  const double startCpu = ProcessSeconds();
  if (ours) {
    Ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HTTP类 http;
    if (!http.download(CountReport, argv[2], argv[3], 0, 0)) return 1;
    WaitForSingleObject(Ended, INFINITE);
    if (!Completed) return 1;
    bytes = FinalDone;
    tail = Now() - LastProgress;
  } else if (write) {
    // A new file, shared with nobody, never truncated as it opens: as the download's.
    wchar_t target[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, argv[3], -1, target, MAX_PATH)) return 2;
    DeleteFileW(target);
    HANDLE file =
        CreateFileW(target, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    bytes = Bare(argv[2], file);
    if (!CloseHandle(file) || bytes < 0) return 1;
  } else {
    bytes = Bare(argv[2], INVALID_HANDLE_VALUE);
    if (bytes < 0) return 1;
  }
  double seconds = Now() - start;
  std::printf("%s bytes=%lld seconds=%.6f peak=%llu reports=%d tail=%.6f cpu=%.6f\n", argv[1],
              bytes, seconds, static_cast<unsigned long long>(PeakWorkingSet()), ReportCount.load(),
              tail, ProcessSeconds() - startCpu);
  return 0;
}

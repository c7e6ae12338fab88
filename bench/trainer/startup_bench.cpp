// Start-up and idle cost of the trainer, with the stand-in game running:
//  1. launch to main window shown, PlinthwoodX5.exe against a bare one-window program of
//     this repo, alternating, several rounds;
//  2. the trainer's CPU time over an idle period with the task lock on.
// Usage: startup_bench <trainer.exe> <bare_window.exe> <game.exe> [rounds] [idle seconds]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/trainer/driver.h"

namespace {

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::wstring WindowsPath(const char* path) {
  std::wstring wide(path, path + std::char_traits<char>::length(path));
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return path[0] == '/' ? L"Z:" + wide : wide;
}

HWND ShownWindow(DWORD processId, const wchar_t* caption) {
  struct Search {
    DWORD processId;
    const wchar_t* caption;
    HWND found;
  } search{processId, caption, nullptr};
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        auto* s = reinterpret_cast<Search*>(parameter);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t text[64];
        if (owner == s->processId && IsWindowVisible(window) &&
            GetWindowTextW(window, text, 64) > 0 && wcscmp(text, s->caption) == 0) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Seconds from CreateProcess to the program's window being shown; -1 on failure.
double TimeToWindow(const std::wstring& exe, const wchar_t* caption) {
  std::wstring command = L"\"" + exe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  double start = Now();
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return -1;
  }
  HWND window = nullptr;
  while ((window = ShownWindow(info.dwProcessId, caption)) == nullptr && Now() - start < 60) {
  }
  double elapsed = Now() - start;
  if (window) PostMessageW(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(info.hProcess, 1);
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return window ? elapsed : -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Seconds(const FILETIME& time) {
  return static_cast<double>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
                             time.dwLowDateTime) /
         1e7;
}

double CpuSeconds(HANDLE process) {
  FILETIME created, ended, kernel, user;
  GetProcessTimes(process, &created, &ended, &kernel, &user);
  return Seconds(kernel) + Seconds(user);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: startup_bench <trainer.exe> <bare_window.exe> <game.exe> "
                 "[rounds] [idle seconds]\n");
    return 2;
  }
  const std::wstring trainer = WindowsPath(argv[1]);
  const std::wstring bare = WindowsPath(argv[2]);
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 10;
  const int idleSeconds = argc > 5 ? std::atoi(argv[5]) : 60;

  ChildProcess game(argv[3]);
  if (!game.Started() || !WaitForTopWindow(game.Id(), L"Quernhall")) {
    std::fprintf(stderr, "the stand-in game did not start\n");
    return 1;
  }
  // One launch of each first, so that both are read from a warm file cache.
  TimeToWindow(bare, L"Bare window");
  TimeToWindow(trainer, L"PlinthwoodX5 v1.2");
  std::vector<double> bareTimes, trainerTimes;
  for (int i = 0; i < rounds; ++i) {
    bareTimes.push_back(TimeToWindow(bare, L"Bare window"));
    trainerTimes.push_back(TimeToWindow(trainer, L"PlinthwoodX5 v1.2"));
  }
  if (std::count(bareTimes.begin(), bareTimes.end(), -1.0) ||
      std::count(trainerTimes.begin(), trainerTimes.end(), -1.0)) {
    std::fprintf(stderr, "a program did not show its window\n");
    return 1;
  }
  double bareMedian = Median(bareTimes), trainerMedian = Median(trainerTimes);
  std::printf("launch to main window shown, %d alternating rounds (median / min / max ms):\n",
              rounds);
  std::printf("  bare window    %7.1f / %7.1f / %7.1f\n", bareMedian * 1e3,
              *std::min_element(bareTimes.begin(), bareTimes.end()) * 1e3,
              *std::max_element(bareTimes.begin(), bareTimes.end()) * 1e3);
  std::printf("  PlinthwoodX5   %7.1f / %7.1f / %7.1f\n", trainerMedian * 1e3,
              *std::min_element(trainerTimes.begin(), trainerTimes.end()) * 1e3,
              *std::max_element(trainerTimes.begin(), trainerTimes.end()) * 1e3);
  std::printf("  ratio PlinthwoodX5 / bare window: %.2f (target at most 1.2)\n",
              trainerMedian / bareMedian);
  std::fflush(stdout);

  if (idleSeconds <= 0) return 0;
  ChildProcess idle(argv[1]);
  HWND window = WaitForTopWindow(idle.Id(), L"PlinthwoodX5 v1.2");
  HWND taskBox = window ? ControlAt(window, 168, 40) : nullptr;
  if (!taskBox) {
    std::fprintf(stderr, "the trainer's task lock was not found\n");
    return 1;
  }
  Click(taskBox);
  double cpuBefore = CpuSeconds(idle.Handle());
  Sleep(static_cast<DWORD>(idleSeconds) * 1000);
  double cpu = CpuSeconds(idle.Handle()) - cpuBefore;
  GameValues values = AskGame(game.Id(), "values");
  std::printf(
      "idle with the task lock on, %d s: trainer CPU time %.1f ms (%.3f %% of one core; "
      "%.1f ms for its start-up before); game task timer %ld\n",
      idleSeconds, cpu * 1e3, cpu * 100.0 / idleSeconds, cpuBefore * 1e3,
      static_cast<long>(values.task));
  return 0;
}

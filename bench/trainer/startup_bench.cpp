// Start-up and idle cost of the trainer, with the stand-in game running:
//  1. the programs' file sizes (also of the 32-bit builds when given);
//  2. launch to main window shown, PlinthwoodX5.exe against a bare one-window program of
//     this repo and against the same window with the trainer's fourteen controls
//     (controls_window.exe, beside the bare one), in turn, several rounds;
//  3. the working set of each after start-up (window shown and waiting for input);
//  4. the trainer's CPU time while it waits: with the game held and no lock on, with the task
//     lock on (over the idle period), and with no game (looking), then how soon it finds a
//     game started beside it.
// Usage: startup_bench <trainer.exe> <bare_window.exe> <game.exe> [rounds] [idle seconds]
//                      [32-bit trainer.exe 32-bit bare_window.exe]
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/soak/process_figures_win.h"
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

constexpr DWORD kSettleMs = 400;
// The figures of a waiting trainer: with the game held and no lock, and with no game.
constexpr int kWaitSeconds = 20;

// Seconds from CreateProcess to the program's window being shown; -1 on failure. Looks once a
// millisecond: each look asks the wineserver, and looking without a pause would take from the
// started program the server and the core it needs, more so for a program of more windows.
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
    Sleep(1);
  }
  double elapsed = Now() - start;
  if (window) PostMessageW(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(info.hProcess, 1);
  }
  if (!window) {
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    std::fprintf(stderr, "%ls showed no window in %.1f s; exit code 0x%lX\n", caption, elapsed,
                 static_cast<unsigned long>(code));
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  // A process is signalled before Wine has taken it down (its X connection, its memory, the
  // server's records): a launch right after would be timed against that teardown, and the
  // trainer's is the larger. Measured here: 105 vs 130 ms back to back, 41 vs 47 ms apart.
  Sleep(kSettleMs);
  return window ? elapsed : -1;
}

struct Memory {
  double workingSetKiB = -1, peakKiB = -1;
};

// The program's memory once it has shown its window and waits for input; -1s on failure.
Memory MemoryAfterStart(const std::wstring& exe, const wchar_t* caption) {
  std::wstring command = L"\"" + exe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  Memory memory;
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return memory;
  }
  double start = Now();
  HWND window = nullptr;
  while ((window = ShownWindow(info.dwProcessId, caption)) == nullptr && Now() - start < 60) {
    Sleep(10);
  }
  if (window) {
    WaitForInputIdle(info.hProcess, 10000);
    Sleep(500);  // the first paint and whatever the start-up left pending
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(info.hProcess, &counters, sizeof(counters))) {
      memory.workingSetKiB = counters.WorkingSetSize / 1024.0;
      memory.peakKiB = counters.PeakWorkingSetSize / 1024.0;
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  if (WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(info.hProcess, 1);
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return memory;
}

// The file's size in bytes; -1 when it cannot be read.
long long FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The q-quantile (0 to 1) by linear interpolation between the sorted values.
double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const double at = q * static_cast<double>(values.size() - 1);
  const std::size_t below = static_cast<std::size_t>(at);
  if (below + 1 >= values.size()) return values.back();
  return values[below] + (at - static_cast<double>(below)) * (values[below + 1] - values[below]);
}

double Median(const std::vector<double>& values) {
  return Quantile(values, 0.5);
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
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 40;
  const int idleSeconds = argc > 5 ? std::atoi(argv[5]) : 60;

  std::printf("file size (bytes; KiB):\n");
  const char* names[] = {"PlinthwoodX5", "bare window"};
  for (int i = 0; i < 2; ++i) {
    long long size64 = FileSize(i == 0 ? trainer : bare);
    std::printf("  %-13s  as run %9lld; %6.1f", names[i], size64, size64 / 1024.0);
    if (argc > 7) {
      long long size32 = FileSize(WindowsPath(argv[6 + i]));
      std::printf("   32-bit %9lld; %6.1f", size32, size32 / 1024.0);
    }
    std::printf("\n");
  }

  ChildProcess game(argv[3]);
  if (!game.Started() || !WaitForTopWindow(game.Id(), L"Quernhall")) {
    std::fprintf(stderr, "the stand-in game did not start\n");
    return 1;
  }
  // The second reference lies beside the first.
  const std::wstring controls =
      bare.substr(0, bare.find_last_of(L"\\/") + 1) + L"controls_window.exe";
  struct Program {
    const char* name;
    const std::wstring* exe;
    const wchar_t* caption;
    std::vector<double> times;
  } programs[] = {{"bare window", &bare, L"Bare window", {}},
                  {"controls window", &controls, L"Controls window", {}},
                  {"PlinthwoodX5", &trainer, L"PlinthwoodX5 v1.2", {}}};
  constexpr int kPrograms = static_cast<int>(std::size(programs));
  // One launch of each first, so that all are read from a warm file cache.
  for (Program& program : programs) TimeToWindow(*program.exe, program.caption);
  // Rounds of one launch each, the order turning every round, so that none gains from its
  // place (a warmer server, a quieter moment); a round's ratios are taken close together.
  for (int i = 0; i < rounds; ++i) {
    for (int k = 0; k < kPrograms; ++k) {
      Program& program = programs[(i + k) % kPrograms];
      program.times.push_back(TimeToWindow(*program.exe, program.caption));
    }
  }
  for (const Program& program : programs) {
    if (std::count(program.times.begin(), program.times.end(), -1.0)) {
      std::fprintf(stderr, "a program did not show its window\n");
      return 1;
    }
  }
  std::printf(
      "launch to main window shown, %d rounds in turn (median / first quartile / min / max "
      "ms):\n",
      rounds);
  for (const Program& program : programs) {
    std::printf("  %-16s %7.1f / %7.1f / %7.1f / %7.1f\n", program.name,
                Median(program.times) * 1e3, Quantile(program.times, 0.25) * 1e3,
                *std::min_element(program.times.begin(), program.times.end()) * 1e3,
                *std::max_element(program.times.begin(), program.times.end()) * 1e3);
  }
  // Other load only adds time: the fastest quarter of each shows the programs' own cost best
  // on a busy machine.
  auto printRatio = [&](const Program& over, const Program& under, const char* note) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < over.times.size(); ++i) {
      ratios.push_back(over.times[i] / under.times[i]);
    }
    std::printf(
        "  ratio %s / %s: %.3f of the medians; %.3f the median of the rounds' ratios "
        "(quartiles %.3f to %.3f); %.3f of the first quartiles%s\n",
        over.name, under.name, Median(over.times) / Median(under.times), Median(ratios),
        Quantile(ratios, 0.25), Quantile(ratios, 0.75),
        Quantile(over.times, 0.25) / Quantile(under.times, 0.25), note);
  };
  printRatio(programs[2], programs[0], " (target at most 1.05)");
  printRatio(programs[1], programs[0], " (what the fourteen controls cost)");
  printRatio(programs[2], programs[1], " (the trainer's own start-up work)");
  std::fflush(stdout);

  // Working sets, alternating as above; medians.
  const int memoryRounds = std::min(rounds, 7);
  std::vector<double> bareSets, trainerSets, barePeaks, trainerPeaks;
  for (int i = 0; i < memoryRounds; ++i) {
    Memory b = MemoryAfterStart(bare, L"Bare window");
    Memory t = MemoryAfterStart(trainer, L"PlinthwoodX5 v1.2");
    if (b.workingSetKiB < 0 || t.workingSetKiB < 0) {
      std::fprintf(stderr, "the working set could not be read\n");
      return 1;
    }
    bareSets.push_back(b.workingSetKiB);
    trainerSets.push_back(t.workingSetKiB);
    barePeaks.push_back(b.peakKiB);
    trainerPeaks.push_back(t.peakKiB);
  }
  std::printf("working set after start-up (window shown, waiting for input), median of %d (KiB):\n",
              memoryRounds);
  std::printf("  bare window    %8.0f (peak %8.0f)\n", Median(bareSets), Median(barePeaks));
  std::printf("  PlinthwoodX5   %8.0f (peak %8.0f)\n", Median(trainerSets), Median(trainerPeaks));
  std::printf("  PlinthwoodX5 - bare window: %+.0f KiB (%+.1f %%)\n",
              Median(trainerSets) - Median(bareSets),
              (Median(trainerSets) / Median(bareSets) - 1) * 100);
  std::fflush(stdout);

  if (idleSeconds <= 0) return 0;
  // CPU time of a trainer that waits: with the game held and no lock on, with the task lock on
  // (its timer writes), and with no game (looking for one). Under Wine GetProcessTimes of
  // another process gives the caller's own times: ProcessWatch reads the Linux process's.
  ChildProcess idle(argv[1]);
  HWND window = WaitForTopWindow(idle.Id(), L"PlinthwoodX5 v1.2");
  HWND taskBox = window ? ControlAt(window, 168, 40) : nullptr;
  HWND status = window ? ControlAt(window, 192, 136) : nullptr;
  if (!taskBox || !status) {
    std::fprintf(stderr, "the trainer's task lock or status was not found\n");
    return 1;
  }
  ProcessWatch watch(idle.Handle(), idle.Id(), argv[1]);
  std::printf("trainer CPU time, %s:\n", watch.Source().c_str());
  Sleep(2000);  // what the start-up left pending
  const bool held = TextOf(status) == L"游戏已运行...";
  double cpuStart = watch.CpuSeconds();
  Sleep(kWaitSeconds * 1000);
  double cpu = watch.CpuSeconds() - cpuStart;
  std::printf(
      "  game held, no lock on, %d s: %.1f ms (%.3f ms a second; target none)%s; %.1f ms for "
      "its start-up before\n",
      kWaitSeconds, cpu * 1e3, cpu * 1e3 / kWaitSeconds, held ? "" : " (the game NOT held)",
      cpuStart * 1e3);
  std::fflush(stdout);

  Click(taskBox);
  double cpuBefore = watch.CpuSeconds();
  Sleep(static_cast<DWORD>(idleSeconds) * 1000);
  cpu = watch.CpuSeconds() - cpuBefore;
  GameValues values = AskGame(game.Id(), "values");
  std::printf(
      "  idle with the task lock on, %d s: %.1f ms (%.3f %% of one core); game task timer %ld\n",
      idleSeconds, cpu * 1e3, cpu * 100.0 / idleSeconds, static_cast<long>(values.task));
  std::fflush(stdout);
  Click(taskBox);
  PostMessageW(window, WM_CLOSE, 0, 0);
  idle.WaitForExit(30000);

  // No game: a trainer started alone, then the game started beside it.
  game.Kill();
  ChildProcess alone(argv[1]);
  window = WaitForTopWindow(alone.Id(), L"PlinthwoodX5 v1.2");
  status = window ? ControlAt(window, 192, 136) : nullptr;
  if (!status) {
    std::fprintf(stderr, "the trainer started alone showed no window\n");
    return 1;
  }
  ProcessWatch aloneWatch(alone.Handle(), alone.Id(), argv[1]);
  Sleep(2000);
  cpuStart = aloneWatch.CpuSeconds();
  Sleep(kWaitSeconds * 1000);
  cpu = aloneWatch.CpuSeconds() - cpuStart;
  std::printf("  no game (looking), %d s: %.1f ms (%.3f ms a second; target at most 1)\n",
              kWaitSeconds, cpu * 1e3, cpu * 1e3 / kWaitSeconds);
  std::fflush(stdout);
  ChildProcess later(argv[3]);
  HWND gameWindow = WaitForTopWindow(later.Id(), L"Quernhall");
  const double shown = Now();
  bool found = WaitUntil([&] { return TextOf(status) == L"游戏已运行..."; }, 5000);
  if (gameWindow && found) {
    std::printf("  a game started later: found %.0f ms after its window showed (target 1500)\n",
                (Now() - shown) * 1e3);
  } else {
    std::printf("  a game started later: NOT found within 5 s of its window showing\n");
  }
  return 0;
}

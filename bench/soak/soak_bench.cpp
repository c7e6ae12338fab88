// An evening of use in minutes: the trainer runs beside the stand-in game while a player's
// doings come round every minute (both locks on by hotkey from the game's window and off by
// mouse, the key dialog opened on each lock and left with Esc, the Other window opened by its
// hidden button and an update check run against the loopback host), and the game is ended
// (closed, or killed as in a crash, in turn) and started again every few minutes. After each
// minute, in a quiet moment, the trainer's handles, GDI and USER objects, threads, working set
// and CPU time are sampled; at the end start, end, maximum and growth per hour are printed.
// Usage: soak_bench <trainer.exe> <game.exe> <minutes> <update host port> [restart every
//                   N minutes (3)]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/soak/process_figures_win.h"
#include "tests/trainer/driver.h"
#include "tests/update/host_client.h"

namespace {

const wchar_t kCaption[] = L"PlinthwoodX5 v1.2";
const wchar_t kHeld[] = L"游戏已运行...";
const wchar_t kNotRunning[] = L"游戏未运行";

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

// Milliseconds until the condition holds, looking every 10 ms; -1 after waitMs.
template <class Condition>
double MsUntil(Condition condition, DWORD waitMs) {
  double start = Now();
  while (!condition()) {
    if ((Now() - start) * 1e3 > waitMs) return -1;
    Sleep(10);
  }
  return (Now() - start) * 1e3;
}

int g_minute = 0;

// A missed doing, said on its own line.
template <class... Args>
void Note(const char* format, Args... args) {
  std::printf("soak: minute %d: ", g_minute);
  std::printf(format, args...);
  std::printf("\n");
  std::fflush(stdout);
}
void Note(const char* text) {
  Note("%s", text);
}

std::string Utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

// What went wrong in the doings, counted; a soak goes on through a missed click.
struct Misses {
  int hotkey = 0, mouse = 0, keyDialog = 0, otherWindow = 0, updateAnswer = 0;
  int Total() const { return hotkey + mouse + keyDialog + otherWindow + updateAnswer; }
};

struct Game {
  explicit Game(const std::string& exe) : process(std::make_unique<ChildProcess>(exe)) {
    if (process->Started()) window = WaitForTopWindow(process->Id(), L"Quernhall", 120000);
  }
  std::unique_ptr<ChildProcess> process;
  HWND window = nullptr;
};

struct Trainer {
  HWND window = nullptr, levelBox = nullptr, taskBox = nullptr, status = nullptr;
  HWND hiddenButton = nullptr;
  DWORD id = 0;
};

HWND HiddenButton(HWND main) {
  for (HWND child = GetWindow(main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r = ClientRectOf(child);
    if (_wcsicmp(ClassOf(child).c_str(), L"Button") == 0 && r.right - r.left == 8 &&
        r.bottom - r.top == 8) {
      return child;
    }
  }
  return nullptr;
}

// The visible top-level window of the process with this caption and (if given) class, now.
HWND TopWindowNow(DWORD processId, const std::wstring& caption, const wchar_t* className) {
  struct Search {
    DWORD processId;
    const std::wstring* caption;
    const wchar_t* className;
    HWND found;
  } search{processId, &caption, className, nullptr};
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        auto* s = reinterpret_cast<Search*>(parameter);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->processId && IsWindowVisible(window) && TextOf(window) == *s->caption &&
            (!s->className || ClassOf(window) == s->className)) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForWindow(DWORD processId, const std::wstring& caption, DWORD waitMs,
                   const wchar_t* className = nullptr) {
  HWND found = nullptr;
  MsUntil([&] { return (found = TopWindowNow(processId, caption, className)) != nullptr; }, waitMs);
  return found;
}

// A lock's box turned by its hotkey, pressed in the game's window as a player does.
bool ToggleByHotkey(HWND gameWindow, HWND box, const char* keys) {
  bool was = IsChecked(box);
  if (gameWindow) BringToFront(gameWindow);
  XKeys(keys);
  // The key goes through a Unix program and the X server: slow on a busy machine.
  return MsUntil([&] { return IsChecked(box) != was; }, 10000) >= 0;
}

bool ToggleByMouse(const Trainer& t, HWND box) {
  bool was = IsChecked(box);
  BringToFront(t.window);
  MouseClick(box);
  return MsUntil([&] { return IsChecked(box) != was; }, 5000) >= 0;
}

// A right click on the box opens the key dialog; Esc leaves it with the key unchanged.
bool OpenAndLeaveKeyDialog(const Trainer& t, HWND box) {
  BringToFront(t.window);
  XRightClick(box);
  HWND dialog = WaitForWindow(t.id, L"设置快捷键", 15000);
  if (!dialog) return false;
  BringToFront(dialog);
  XKeys("Escape");
  if (MsUntil([&] { return !IsWindow(dialog); }, 10000) >= 0) return true;
  PostMessageW(dialog, WM_CLOSE, 0, 0);  // leave nothing open for the next minute
  MsUntil([&] { return !IsWindow(dialog); }, 5000);
  return false;
}

// The hidden button opens "其它"; "检查更新" asks the host, which answers the selected
// scenario: "current" (the box says the version is the newest; OK) or "update" (a newer
// genuine release; the player says No). The window is then closed.
void CheckForUpdate(const Trainer& t, const std::string& port, bool newer, Misses& misses) {
  const char* scenario = newer ? "/__select/update" : "/__select/current";
  const std::string selected = AskUpdateHost(port, scenario);
  if (selected != "ok") {
    ++misses.updateAnswer;
    Note("the update host answered %s with \"%s\"", scenario, selected.c_str());
  }
  BringToFront(t.window);
  MouseClick(t.hiddenButton);
  HWND other = WaitForWindow(t.id, L"其它", 15000);
  if (!other) {
    ++misses.otherWindow;
    Note("the hidden button opened no Other window");
    return;
  }
  HWND check = nullptr;
  for (HWND child = GetWindow(other, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (TextOf(child) == L"检查更新") check = child;
  }
  if (check) {
    BringToFront(other);
    MouseClick(check);
    HWND box = WaitForWindow(t.id, L"提示!", 60000, L"#32770");
    if (box) {
      wchar_t text[256] = {};
      GetDlgItemTextW(box, 0xFFFF, text, 256);
      const wchar_t* expected = newer ? L"发现最新版是否更新" : L"当前版本已是最新版";
      if (std::wstring(text) != expected) {
        ++misses.updateAnswer;
        Note("the update check said \"%s\"", Utf8(text).c_str());
      }
      HWND button = GetDlgItem(box, newer ? IDNO : IDOK);
      if (!button) button = GetDlgItem(box, IDCANCEL);
      PostMessageW(button, BM_CLICK, 0, 0);
      if (MsUntil([&] { return !IsWindow(box); }, 10000) < 0) {
        PostMessageW(box, WM_CLOSE, 0, 0);
        ++misses.updateAnswer;
      }
    } else {
      ++misses.updateAnswer;
      Note("the update check showed no answer in 60 s");
    }
  } else {
    ++misses.otherWindow;
    Note("the Other window has no check button");
  }
  PostMessageW(other, WM_CLOSE, 0, 0);
  if (MsUntil([&] { return !IsWindow(other); }, 10000) < 0) ++misses.otherWindow;
}

struct Restart {
  int minute;
  bool killed;
  double endSeenMs, foundMs;  // -1: not seen within the wait
};

struct Row {
  int minute;
  double seconds;
  ProcessFigures figures;
  double cpuSeconds;
  bool held;
  bool restarted;
};

std::string Kib(double kib) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.0f", kib);
  return text;
}

// Least-squares slope of the values over the hours, per hour.
double SlopePerHour(const std::vector<double>& hours, const std::vector<double>& values) {
  const std::size_t n = hours.size();
  if (n < 2) return 0;
  double mh = 0, mv = 0;
  for (std::size_t i = 0; i < n; ++i) {
    mh += hours[i];
    mv += values[i];
  }
  mh /= static_cast<double>(n);
  mv /= static_cast<double>(n);
  double num = 0, den = 0;
  for (std::size_t i = 0; i < n; ++i) {
    num += (hours[i] - mh) * (values[i] - mv);
    den += (hours[i] - mh) * (hours[i] - mh);
  }
  return den > 0 ? num / den : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: soak_bench <trainer.exe> <game.exe> <minutes> <update host port> "
                 "[restart every N minutes (3)]\n");
    return 2;
  }
  const std::string trainerExe = argv[1], gameExe = argv[2], port = argv[4];
  const int minutes = std::max(1, std::atoi(argv[3]));
  const int restartEvery = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;

  auto game = std::make_unique<Game>(gameExe);
  if (!game->window) {
    std::fprintf(stderr, "soak: the stand-in game did not start\n");
    return 1;
  }
  ChildProcess process(trainerExe);
  Trainer t;
  t.id = process.Id();
  t.window = process.Started() ? WaitForTopWindow(process.Id(), kCaption) : nullptr;
  if (t.window) {
    t.levelBox = ControlAt(t.window, 168, 16);
    t.taskBox = ControlAt(t.window, 168, 40);
    t.status = ControlAt(t.window, 192, 136);
    t.hiddenButton = HiddenButton(t.window);
  }
  if (!t.levelBox || !t.taskBox || !t.status || !t.hiddenButton) {
    std::fprintf(stderr, "soak: the trainer's window or controls were not found\n");
    return 1;
  }
  ProcessWatch watch(process.Handle(), process.Id(), trainerExe);
  std::printf("soak: %d minutes, the game ended and started again every %d minutes; figures %s\n",
              minutes, restartEvery, watch.Source().c_str());
  std::printf("soak: the trainer %s the game at its start\n",
              TextOf(t.status) == kHeld ? "holds" : "does NOT hold");
  std::printf("%6s %7s %7s %5s %5s %7s %10s %9s  %s\n", "minute", "s", "handles", "GDI", "USER",
              "threads", "WS KiB", "CPU ms", "game");
  std::fflush(stdout);

  std::vector<Row> rows;
  std::vector<Restart> restarts;
  Misses misses;
  const double start = Now();
  auto sample = [&](int minute, bool restarted) {
    Row row{minute,   Now() - start, watch.Sample(), watch.CpuSeconds(), TextOf(t.status) == kHeld,
            restarted};
    rows.push_back(row);
    std::printf("%6d %7.0f %7ld %5ld %5ld %7ld %10s %9.0f  %s%s\n", minute, row.seconds,
                row.figures.handles, row.figures.gdiObjects, row.figures.userObjects,
                row.figures.threads, Kib(row.figures.workingSetKiB).c_str(),
                row.cpuSeconds < 0 ? -1.0 : row.cpuSeconds * 1e3, row.held ? "held" : "not held",
                restarted ? " (restarted this minute)" : "");
    std::fflush(stdout);
  };
  Sleep(3000);
  sample(0, false);

  bool trainerEnded = false;
  for (int minute = 1; minute <= minutes; ++minute) {
    const double minuteStart = Now();
    g_minute = minute;
    const bool restart = minute % restartEvery == 0;
    if (restart) {
      // Closed by the player, or killed as in a crash, in turn.
      Restart r{minute, restarts.size() % 2 == 1, -1, -1};
      if (r.killed) {
        game->process->Kill();
      } else {
        PostMessageW(game->window, WM_CLOSE, 0, 0);
        if (game->process->WaitForExit(20000) == STILL_ACTIVE) game->process->Kill();
      }
      r.endSeenMs = MsUntil([&] { return TextOf(t.status) == kNotRunning; }, 3000);
      if (r.endSeenMs < 0) Note("the trainer did not show the game's end within 3 s");
      Sleep(1000);
      game = std::make_unique<Game>(gameExe);
      if (!game->window) {
        std::fprintf(stderr, "soak: the stand-in game did not start again\n");
        break;
      }
      // Found only counts after the end was shown: a status that never turned says nothing.
      if (r.endSeenMs >= 0) r.foundMs = MsUntil([&] { return TextOf(t.status) == kHeld; }, 5000);
      if (r.endSeenMs >= 0 && r.foundMs < 0) Note("the trainer did not find the new game in 5 s");
      restarts.push_back(r);
    }
    // Both locks on by hotkey, off by mouse; then each one's key dialog; then the update check
    // (a newer release every other minute).
    if (!ToggleByHotkey(game->window, t.taskBox, "ctrl+F1")) {
      ++misses.hotkey;
      Note("Ctrl+F1 did not turn the task lock");
    }
    if (!ToggleByHotkey(game->window, t.levelBox, "ctrl+F2")) {
      ++misses.hotkey;
      Note("Ctrl+F2 did not turn the level lock");
    }
    for (HWND box : {t.taskBox, t.levelBox}) {
      if (IsChecked(box) && !ToggleByMouse(t, box)) {
        ++misses.mouse;
        Note("a click did not turn a lock off");
      }
    }
    for (HWND box : {t.taskBox, t.levelBox}) {
      if (!OpenAndLeaveKeyDialog(t, box)) {
        ++misses.keyDialog;
        Note("the key dialog did not open, or Esc did not close it");
      }
    }
    CheckForUpdate(t, port, minute % 2 == 0, misses);
    // A lock left on would keep the trainer busy: the samples are taken with both off.
    for (HWND box : {t.taskBox, t.levelBox}) {
      if (IsChecked(box)) Click(box);
    }
    if (!process.Running()) {
      trainerEnded = true;
      break;
    }
    const double left = 60 - (Now() - minuteStart);
    if (left > 0) Sleep(static_cast<DWORD>(left * 1000));
    sample(minute, restart);
  }
  if (trainerEnded || !process.Running()) {
    std::printf("soak: the trainer ENDED during the run (exit code 0x%lX)\n",
                static_cast<unsigned long>(process.WaitForExit(0)));
  } else {
    // The player closes it at the end of the evening.
    PostMessageW(t.window, WM_CLOSE, 0, 0);
    const DWORD code = process.WaitForExit(30000);
    std::printf("soak: the trainer closed %s (exit code 0x%lX)\n",
                code == STILL_ACTIVE ? "NOT within 30 s" : "normally",
                static_cast<unsigned long>(code));
  }

  // Restarts followed.
  int ends = 0, founds = 0;
  std::vector<double> endTimes, foundTimes;
  for (const Restart& r : restarts) {
    if (r.endSeenMs >= 0) {
      ++ends;
      endTimes.push_back(r.endSeenMs);
    }
    if (r.foundMs >= 0) {
      ++founds;
      foundTimes.push_back(r.foundMs);
    }
  }
  auto maxOf = [](const std::vector<double>& v) {
    return v.empty() ? -1.0 : *std::max_element(v.begin(), v.end());
  };
  std::printf(
      "game restarts: %zu (closed and killed in turn); the end shown (status: not running) in %d "
      "(slowest %.0f ms after the game's end); the new game found after that in %d (slowest "
      "%.0f ms after its window showed)%s\n",
      restarts.size(), ends, maxOf(endTimes), founds, maxOf(foundTimes),
      founds < static_cast<int>(restarts.size())
          ? "; a trainer that does not follow a restarted game is sampled all the same"
          : "");
  std::printf(
      "doings missed: hotkey %d, mouse %d, key dialog %d, Other window %d, update answer %d\n",
      misses.hotkey, misses.mouse, misses.keyDialog, misses.otherWindow, misses.updateAnswer);

  if (rows.size() < 2) return 1;
  // The first round makes what is made once (the Other window's class, WinINet, the key
  // dialog's); from its end on, counts must stay flat. It holds a game restart and both
  // answers of the update check.
  std::size_t base = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].minute >= std::max(restartEvery, 2)) {
      base = i;
      break;
    }
  }
  const Row& first = rows.front();
  const Row& after = rows[base];
  const Row& last = rows.back();
  const double hours = (last.seconds - after.seconds) / 3600.0;
  std::printf(
      "summary over %.1f min (growth per hour from the end of the first round, minute %d, to the "
      "last sample; 'at restarts' lists the samples of the minutes with a game restart):\n",
      (last.seconds - first.seconds) / 60.0, after.minute);
  struct Metric {
    const char* name;
    double (*get)(const ProcessFigures&);
    bool count;
  } metrics[] = {
      {"handles", [](const ProcessFigures& f) { return static_cast<double>(f.handles); }, true},
      {"GDI objects", [](const ProcessFigures& f) { return static_cast<double>(f.gdiObjects); },
       true},
      {"USER objects", [](const ProcessFigures& f) { return static_cast<double>(f.userObjects); },
       true},
      {"threads", [](const ProcessFigures& f) { return static_cast<double>(f.threads); }, true},
      {"working set KiB", [](const ProcessFigures& f) { return f.workingSetKiB; }, false},
  };
  bool allMet = true;
  for (const Metric& m : metrics) {
    double maximum = -1;
    for (const Row& r : rows) maximum = std::max(maximum, m.get(r.figures));
    std::vector<double> hoursAt, values;
    std::string atRestarts;
    double restartMin = 1e18, restartMax = -1e18;
    for (std::size_t i = base; i < rows.size(); ++i) {
      hoursAt.push_back((rows[i].seconds - after.seconds) / 3600.0);
      values.push_back(m.get(rows[i].figures));
      if (rows[i].restarted) {
        atRestarts += (atRestarts.empty() ? "" : " ") + Kib(m.get(rows[i].figures));
        restartMin = std::min(restartMin, m.get(rows[i].figures));
        restartMax = std::max(restartMax, m.get(rows[i].figures));
      }
    }
    const double growth = hours > 0 ? (m.get(last.figures) - m.get(after.figures)) / hours : 0;
    std::printf(
        "  %-16s start %8.0f  after round 1 %8.0f  end %8.0f  max %8.0f  growth %+8.1f/h "
        "(fitted %+8.1f/h)  at restarts: %s\n",
        m.name, m.get(first.figures), m.get(after.figures), m.get(last.figures), maximum, growth,
        SlopePerHour(hoursAt, values), atRestarts.c_str());
    if (m.count) {
      bool flat = m.get(last.figures) <= m.get(after.figures) && restartMax <= m.get(after.figures);
      allMet = allMet && flat;
      std::printf("    target: flat after the first round: %s\n",
                  flat ? "met" : "NOT met (it grew after the first round)");
    } else {
      bool met = growth <= 256 && SlopePerHour(hoursAt, values) <= 256;
      allMet = allMet && met;
      std::printf("    target: at most 256 KiB/h growth: %s\n", met ? "met" : "NOT met");
    }
  }
  if (last.cpuSeconds >= 0 && first.cpuSeconds >= 0) {
    std::printf("  CPU time over the run %.0f ms (%.3f %% of one core)\n",
                (last.cpuSeconds - first.cpuSeconds) * 1e3,
                (last.cpuSeconds - first.cpuSeconds) * 100 / (last.seconds - first.seconds));
  }
  if (base + 1 >= rows.size()) {
    std::printf("soak: too short to judge the targets (no sample after the first round)\n");
  } else {
    std::printf("soak: %s\n", allMet ? "all targets met" : "a target NOT met");
  }
  return trainerEnded ? 1 : 0;
}

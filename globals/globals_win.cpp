#include "globals/globals.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "gameproc/gameproc.h"
#include "globals/exit_hook.h"
#include "http/download_win.h"
#include "text/win/worker.h"

const GameProcessReading GameProcessId;
GameProcessReading::operator std::int32_t() const {
  return HeldGameProcessId();
}
std::int32_t LastGold = 0;
std::int32_t LastSpirits = 0;
std::int32_t LastStones = 0;
ValueArray<Text> UpdateFields;
ValueArray<std::int32_t> SaveValues;
Text CurrentVersion;
std::unique_ptr<HTTP类> HttpClient;

namespace {
constexpr int kUpdateFieldCount = 10;
constexpr int kSaveValueCount = 10;
constexpr DWORD kDownloadEndWaitMs = 2000;
std::atomic<bool> g_released{false};

// The work the end waits for: its count, and an event set while the count is 0.
struct WorkBeforeEnd {
  Lock lock;
  bool ending = false;
  int running = 0;
  HANDLE idle = CreateEventW(nullptr, TRUE, TRUE, nullptr);  // lives as long as the process
};
WorkBeforeEnd& Work() {
  static WorkBeforeEnd work;
  return work;
}

BOOL CALLBACK HideWindow(HWND window, LPARAM) {
  ShowWindow(window, SW_HIDE);
  return TRUE;
}

// Waits for running work until it has ended: the work bounds its own time, and cutting it
// off could leave the program without its name. The thread's windows go meanwhile, so that
// the program looks closed at once. Only messages sent to this thread's windows are served
// (the work may show its outcome in a window of this thread and wait for that).
void WaitForWorkBeforeEnd() {
  WorkBeforeEnd& work = Work();
  {
    LockHold hold(work.lock);
    work.ending = true;
    if (work.running == 0 || !work.idle) return;
  }
  EnumThreadWindows(GetCurrentThreadId(), HideWindow, 0);
  WaitServingMessages(work.idle, Deadline::Never(), kWakeSentOnly);
}

// A message-only window of the GUI thread that receives the end requests of other threads.
constexpr UINT kEndRequest = WM_APP + 1;
std::atomic<HWND> g_endRequests{nullptr};

LRESULT CALLBACK EndRequestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kEndRequest) EndApplication(static_cast<unsigned int>(wParam));
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateEndRequestWindow() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = EndRequestProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"PlinthwoodX5EndRequests";
  RegisterClassExW(&windowClass);
  return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         instance, nullptr);
}
}  // namespace

void CreateGlobals() {
  UpdateFields = ValueArray<Text>(kUpdateFieldCount);
  HttpClient = std::make_unique<HTTP类>();
  SaveValues = ValueArray<std::int32_t>(kSaveValueCount);
  std::atexit(ReleaseGlobals);
  if (!g_endRequests.load()) g_endRequests.store(CreateEndRequestWindow());
}

bool BeginWorkBeforeEnd() {
  WorkBeforeEnd& work = Work();
  LockHold hold(work.lock);
  if (work.ending) return false;
  if (work.running++ == 0 && work.idle) ResetEvent(work.idle);
  return true;
}

void EndWorkBeforeEnd() {
  WorkBeforeEnd& work = Work();
  LockHold hold(work.lock);
  if (--work.running == 0 && work.idle) SetEvent(work.idle);
}

void ReleaseGlobals() {
  // Both the normal exit and EndApplication reach here.
  if (g_released.exchange(true)) return;
  // An install under way finishes, or is undone, before anything goes.
  WaitForWorkBeforeEnd();
  // No level code of ours stays in a game that runs on without the trainer.
  GiveBackGameCode();
  // A download's worker still reports to the update flow, which reads these globals.
  StopDownloadForExit(kDownloadEndWaitMs);
  NoteGlobalsReleased();
  UpdateFields = ValueArray<Text>();
  Text().swap(CurrentVersion);
  if (HttpClient) {
    HttpClient->destroy();
    HttpClient.reset();
  }
  SaveValues = ValueArray<std::int32_t>();
  ReleaseDownloadTargetPath();
}

void EndApplication(unsigned int exitCode) {
  ReleaseGlobals();
  ExitProcess(exitCode);
}

void RequestEndApplication(unsigned int exitCode) {
  HWND window = g_endRequests.load();
  // Without a GUI thread to ask, the caller ends the program itself.
  if (!window || !PostMessageW(window, kEndRequest, exitCode, 0)) EndApplication(exitCode);
}

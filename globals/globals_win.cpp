#include "globals/globals.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "globals/exit_hook.h"
#include "http/download.h"

std::int32_t GameProcessId = 0;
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
std::atomic<bool> g_released{false};
}  // namespace

void CreateGlobals() {
  UpdateFields = ValueArray<Text>(kUpdateFieldCount);
  HttpClient = std::make_unique<HTTP类>();
  SaveValues = ValueArray<std::int32_t>(kSaveValueCount);
  std::atexit(ReleaseGlobals);
}

void ReleaseGlobals() {
  // Both the normal exit and EndApplication (possibly on the download worker) reach here.
  if (g_released.exchange(true)) return;
  NoteGlobalsReleased();
  UpdateFields = ValueArray<Text>();
  Text().swap(CurrentVersion);
  if (HttpClient) {
    HttpClient->destroy();
    HttpClient.reset();
  }
  SaveValues = ValueArray<std::int32_t>();
  // A download still running when the main window closes keeps its target path: its worker
  // reads it until the process ends.
  if (!DownloadFile.running.load()) Text().swap(TargetPath);
}

void EndApplication(unsigned int exitCode) {
  ReleaseGlobals();
  ExitProcess(exitCode);
}

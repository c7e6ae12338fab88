#include "update/update_flow_win.h"

#include <windows.h>

#include <mutex>
#include <string>

#include "globals/globals.h"
#include "text/win/win.h"
#include "update/update.h"
#include "update/update_config.h"
#include "update/update_win.h"

namespace {

// The download under way: what its end checks and starts. Set before `download` is called,
// taken by the last report; a second check never replaces it while it runs.
struct PendingUpdate {
  std::mutex lock;
  bool running = false;
  Text target;
  Text signature;
  Text verified;  // the checked file, until it is started
};
PendingUpdate g_pending;

// The verified file itself is started: naming it as the application keeps an unquoted path
// with spaces from resolving to another program.
void StartProgram(const Text& path) {
  std::wstring application = WideFromText(path);
  std::wstring commandLine = L"\"" + application + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return;
  }
  UniqueHandle processHandle(process.hProcess);
  UniqueHandle threadHandle(process.hThread);
  WaitForInputIdle(processHandle.Get(), 1000);
}

}  // namespace

Text CheckLatestVersion() {
  ReadVersionInfo(UpdateFields, UpdateHost(), FetchText);
  return UpdateFields[kLatestVersion];
}

UpdateStart StartUpdateDownload(ProgressRoutine progress) {
  ReadDownloadInfo(UpdateFields, FetchText);
  // The file name and the address are outside input: only a plain name in our own folder,
  // only a web address. The path is resolved here once; the download, the check and the
  // start all use this text.
  Text target = UpdateTargetPath(ProgramDirectory(), UpdateFields[kFileName]);
  const Text& address = UpdateFields[kDownloadAddress];
  if (target.empty() || !IsWebAddress(address)) return UpdateStart::kInvalidFields;
  {
    std::lock_guard<std::mutex> hold(g_pending.lock);
    if (g_pending.running) return UpdateStart::kNotStarted;  // the earlier one keeps its target
    g_pending.running = true;
    g_pending.target = target;
    g_pending.signature = UpdateFields[kSignature];
  }
  if (HttpClient && HttpClient->download(progress, address, target, 0, 1) == 1) {
    return UpdateStart::kStarted;
  }
  EndFailedUpdateDownload();
  return UpdateStart::kNotStarted;
}

void EndFailedUpdateDownload() {
  std::lock_guard<std::mutex> hold(g_pending.lock);
  g_pending.running = false;
}

bool VerifyUpdateDownload() {
  Text target;
  Text signature;
  {
    std::lock_guard<std::mutex> hold(g_pending.lock);
    target = g_pending.target;
    signature = g_pending.signature;
    g_pending.running = false;
  }
  // Downloaded code never runs unchecked.
  if (target.empty() || !VerifyFileSignature(target, signature, ReleasePublicKey())) {
    if (!target.empty()) DeleteFileW(WideFromText(target).c_str());
    return false;
  }
  std::lock_guard<std::mutex> hold(g_pending.lock);
  g_pending.verified = target;
  return true;
}

void StartUpdatedProgram() {
  Text verified;
  {
    std::lock_guard<std::mutex> hold(g_pending.lock);
    verified.swap(g_pending.verified);
  }
  if (verified.empty()) return;
  StartProgram(verified);
  RequestEndApplication(0);
}

#include "update/update_flow_win.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "globals/globals.h"
#include "text/win/win.h"
#include "update/update.h"
#include "update/update_config.h"
#include "update/update_win.h"

namespace {

// The download under way: what its end checks, names and starts. Set before `download` is
// called, taken by the last report; a second check never replaces it while it runs.
struct PendingUpdate {
  std::mutex lock;
  bool running = false;
  Text target;  // the release's own name in the program's folder
  Text staged;  // where the download puts it
  Text ownVersion;
  ReleaseClaim claim;
};
PendingUpdate g_pending;

Text OwnPath() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (got == 0) return Text();
    if (got < path.size()) return TextFromWide(std::wstring(path.data(), got));
    path.resize(path.size() * 2);
  }
}

DWORD WINAPI RetrySetAsideRemoval(LPVOID parameter) {
  std::unique_ptr<std::wstring> path(static_cast<std::wstring*>(parameter));
  for (int attempt = 0; attempt < 120; ++attempt) {
    Sleep(250);
    if (DeleteFileW(path->c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return 0;
  }
  return 0;  // the next start or update tries again
}

}  // namespace

Text CheckLatestVersion() {
  FetchDeadline deadline;
  ReadVersionInfo(UpdateFields, UpdateHost(),
                  [&deadline](const Text& address) { return FetchTextBefore(address, deadline); });
  return UpdateFields[kLatestVersion];
}

UpdateStart StartUpdateDownload(ProgressRoutine progress) {
  FetchDeadline deadline;
  ReadDownloadInfo(UpdateFields,
                   [&deadline](const Text& address) { return FetchTextBefore(address, deadline); });
  // The file name and the address are outside input: only a plain name in our own folder,
  // only a web address. The path is resolved here once; the download, the check and the
  // start all use this text.
  Text target = UpdateTargetPath(ProgramDirectory(), UpdateFields[kFileName]);
  const Text& address = UpdateFields[kDownloadAddress];
  if (target.empty() || !IsWebAddress(address)) return UpdateStart::kInvalidFields;
  Text staged = StagedPath(target);
  {
    std::lock_guard<std::mutex> hold(g_pending.lock);
    if (g_pending.running) return UpdateStart::kNotStarted;  // the earlier one keeps its target
    g_pending.running = true;
    g_pending.target = target;
    g_pending.staged = staged;
    g_pending.ownVersion = CurrentVersion;
    g_pending.claim = {UpdateFields[kLatestVersion], UpdateFileName(UpdateFields[kFileName]),
                       UpdateFields[kSignature]};
  }
  // Nothing unchecked ever has the release's own name: the download ends as the staged file.
  if (HttpClient && HttpClient->download(progress, address, staged, 0, 1) == 1) {
    return UpdateStart::kStarted;
  }
  // A start that failed before the first byte leaves an empty partial file: nothing to resume.
  std::wstring partial = WideFromText(ConcatTexts(staged, ".tmp"));
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(partial.c_str(), GetFileExInfoStandard, &data) &&
      data.nFileSizeHigh == 0 && data.nFileSizeLow == 0) {
    DeleteFileW(partial.c_str());
  }
  EndFailedUpdateDownload();
  return UpdateStart::kNotStarted;
}

void EndFailedUpdateDownload() {
  std::lock_guard<std::mutex> hold(g_pending.lock);
  g_pending.running = false;
}

UpdateInstall InstallUpdate() {
  Text target, staged, ownVersion;
  ReleaseClaim claim;
  {
    std::lock_guard<std::mutex> hold(g_pending.lock);
    target = g_pending.target;
    staged = g_pending.staged;
    ownVersion = g_pending.ownVersion;
    claim = g_pending.claim;
    g_pending.running = false;
  }
  if (staged.empty()) return UpdateInstall::kRefused;
  // From here until its process exists the file is held: what is checked is what starts.
  HeldRelease release(staged);
  if (!release.IsOpen()) return UpdateInstall::kRefused;
  if (!IsNewerVersion(claim.version, ownVersion) ||
      !VerifyRelease(release.File(), claim, ReleasePublicKey())) {
    release.Discard();
    return UpdateInstall::kRefused;
  }
  // A file an earlier update set aside goes now at the latest.
  DeleteFileW(WideFromText(SetAsidePath(target)).c_str());
  if (!release.MoveTo(target)) {
    release.Discard();
    return UpdateInstall::kNotReplaced;
  }
  if (!release.Start()) {
    release.Discard();
    return UpdateInstall::kStartFailed;
  }
  return UpdateInstall::kStarted;
}

void RemoveSetAsideProgram() {
  Text own = OwnPath();
  if (own.empty()) return;
  std::wstring setAside = WideFromText(SetAsidePath(own));
  if (DeleteFileW(setAside.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return;
  auto* path = new std::wstring(setAside);
  HANDLE thread = CreateThread(nullptr, 0, RetrySetAsideRemoval, path, 0, nullptr);
  if (thread) {
    CloseHandle(thread);
  } else {
    delete path;
  }
}

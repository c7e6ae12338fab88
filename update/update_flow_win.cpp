#include "update/update_flow_win.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "globals/globals.h"
#include "http/download_win.h"
#include "text/win/win.h"
#include "update/update.h"
#include "update/update_config.h"
#include "update/update_win.h"

namespace {

// The release that the last check found genuine and later: only its name and length are
// ever used for a file. Written and read on the GUI thread.
struct OfferedRelease {
  bool valid = false;
  ReleaseClaim claim;
};
OfferedRelease g_offered;

// The download under way: what its end checks, names and starts. Set before `download` is
// called, taken by the last report; a second check never replaces it while it runs.
struct PendingUpdate {
  std::mutex lock;
  bool running = false;
  std::wstring target;  // the release's own name in the program's folder
  std::wstring staged;  // where the download puts it
  ReleaseClaim claim;
};
PendingUpdate g_pending;

// A file of the program's folder: the folder as Windows gives it, the name (a checked plain
// name, a GBK text of the documents) joined after it.
std::wstring InProgramFolder(const Text& name) {
  std::wstring folder = ProgramDirectoryWide();
  return folder.empty() ? std::wstring() : folder + L"\\" + WideFromText(name);
}

// True when the program's folder takes a new file of the update's own naming: a folder under
// Program Files or under Controlled Folder Access does not, and with the asInvoker manifest
// nothing redirects the write elsewhere.
bool FolderTakesNewFile(const Text& fileName) {
  std::wstring probe = InProgramFolder(ConcatTexts(fileName, kProbeSuffix));
  if (probe.empty()) return false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    UniqueHandle file(CreateFileW(probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (file) return true;
    // A probe left by a run that ended at that moment: once more without it.
    if (GetLastError() != ERROR_FILE_EXISTS || !DeleteFileAnyway(probe)) return false;
  }
  return false;
}

// Partial and staged files of any release but this one go: a forged or older version text
// may have left them under names of its choosing.
void RemoveOtherStagedFiles(const Text& fileName) {
  std::wstring folder = ProgramDirectoryWide();
  const std::wstring ours = WideFromText(ConcatTexts(fileName, kStagedSuffix));
  std::vector<std::wstring> others;
  WIN32_FIND_DATAW found{};
  UniqueFileSearch search(FindFirstFileW((folder + L"\\*.plinth-new*").c_str(), &found));
  if (search) {
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      std::wstring name = found.cFileName;
      // Names are compared as Windows does (case-insensitive), in UTF-16.
      bool isOurs = false;
      for (const wchar_t* suffix : {L"", L".tmp", L".tmp.validator"}) {
        isOurs = isOurs || CompareStringOrdinal(name.c_str(), -1, (ours + suffix).c_str(), -1,
                                                TRUE) == CSTR_EQUAL;
      }
      if (!isOurs && IsStagedOrPartialName(TextFromWide(name))) others.push_back(name);
    } while (FindNextFileW(search.Get(), &found));
  }
  for (const std::wstring& name : others) DeleteFileAnyway(folder + L"\\" + name);
}

// A partial file longer than the signed release is no beginning of it.
void RemoveOverlongPartialFile(const std::wstring& partial, std::int64_t length) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(partial.c_str(), GetFileExInfoStandard, &data) &&
      ((static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) > length) {
    DeleteFileAnyway(partial);
    DeleteFileAnyway(partial + L".validator");
  }
}

DWORD WINAPI RetrySetAsideRemoval(LPVOID parameter) {
  std::unique_ptr<std::wstring> path(static_cast<std::wstring*>(parameter));
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (DeleteFileAnyway(*path)) return 0;  // tries for 5 s itself while the file is busy
  }
  return 0;  // the next start or update tries again
}

}  // namespace

UpdateCheck CheckForUpdate() {
  g_offered = OfferedRelease();
  FetchDeadline deadline;
  ReadVersionInfo(UpdateFields, UpdateHost(),
                  [&deadline](const Text& address) { return FetchTextBefore(address, deadline); });
  const Text& latest = UpdateFields[kLatestVersion];
  if (latest.empty()) return UpdateCheck::kFailed;
  // Nothing is done for a version that is not later, so it needs no signature.
  if (!IsNewerVersion(latest, CurrentVersion)) return UpdateCheck::kUpToDate;
  // The signed record decides before the question: name, length and digest all come from it.
  ReleaseClaim claim;
  if (!ReadReleaseClaim(UpdateFields[kVersionText], claim) ||
      !VerifyReleaseRecord(claim, ReleasePublicKey())) {
    return UpdateCheck::kNotGenuine;
  }
  if (!FolderTakesNewFile(claim.fileName)) return UpdateCheck::kNotWritable;
  g_offered = {true, claim};
  return UpdateCheck::kNewer;
}

UpdateStart StartUpdateDownload(ProgressRoutine progress) {
  FetchDeadline deadline;
  ReadDownloadInfo(UpdateFields,
                   [&deadline](const Text& address) { return FetchTextBefore(address, deadline); });
  // The name is the signed one; the address is outside input: only a web address. The path is
  // resolved here once; the download, the check and the start all use it.
  const Text& address = UpdateFields[kDownloadAddress];
  if (!g_offered.valid || !IsWebAddress(address)) return UpdateStart::kInvalidFields;
  const ReleaseClaim claim = g_offered.claim;
  std::wstring target = InProgramFolder(claim.fileName);
  if (target.empty()) return UpdateStart::kInvalidFields;
  std::wstring staged = target + WideFromText(kStagedSuffix);
  std::wstring partial = staged + WideFromText(kPartialSuffix);
  {
    std::lock_guard<std::mutex> hold(g_pending.lock);
    if (g_pending.running) return UpdateStart::kNotStarted;  // the earlier one keeps its target
    g_pending.running = true;
    g_pending.target = target;
    g_pending.staged = staged;
    g_pending.claim = claim;
  }
  RemoveOtherStagedFiles(claim.fileName);
  RemoveOverlongPartialFile(partial, claim.length);
  // Nothing unchecked ever has the release's own name: the download ends as the staged file,
  // and an answer that is not of the signed length writes nothing.
  ExpectNextDownload(staged, claim.length);
  if (HttpClient && HttpClient->download(progress, address, TextFromWide(staged), 0, 1) == 1) {
    return UpdateStart::kStarted;
  }
  // A start that failed before the first byte leaves an empty partial file: nothing to resume.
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

namespace {

UpdateInstall Install(const std::wstring& target, const std::wstring& staged,
                      const ReleaseClaim& claim) {
  // From here until its process exists the file is held: what is checked is what starts.
  HeldRelease release(staged);
  if (!release.IsOpen()) return UpdateInstall::kRefused;
  // The claim was verified before the question; the file must be the one it describes.
  if (!FileMatchesRelease(release.File(), claim)) {
    release.Discard();
    return UpdateInstall::kRefused;
  }
  // (MoveTo removes a file an earlier update set aside, whatever its attributes.)
  if (!release.MoveTo(target)) {
    release.Discard();
    return UpdateInstall::kNotReplaced;
  }
  if (!release.Start()) {
    // The old file must get its name back; when it cannot, both files stay and the window
    // says the replacement failed.
    return release.Discard() ? UpdateInstall::kStartFailed : UpdateInstall::kNotReplaced;
  }
  return UpdateInstall::kStarted;
}

}  // namespace

UpdateInstall InstallUpdate() {
  std::wstring target, staged;
  ReleaseClaim claim;
  {
    std::lock_guard<std::mutex> hold(g_pending.lock);
    target = g_pending.target;
    staged = g_pending.staged;
    claim = g_pending.claim;
    g_pending.running = false;
  }
  if (staged.empty()) return UpdateInstall::kRefused;
  // The end of the program waits for the install: it never ends between setting the old
  // program aside and naming the new one.
  if (!BeginWorkBeforeEnd()) return UpdateInstall::kEnding;
  UpdateInstall outcome = Install(target, staged, claim);
  EndWorkBeforeEnd();
  return outcome;
}

void RemoveSetAsideProgram() {
  std::wstring own = ProgramPathWide();
  if (own.empty()) return;
  std::wstring setAside = own + WideFromText(kSetAsideSuffix);
  if (GetFileAttributesW(setAside.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  // On a thread: the old program may take a while to end, and the window must not wait.
  auto* path = new std::wstring(setAside);
  HANDLE thread = CreateThread(nullptr, 0, RetrySetAsideRemoval, path, 0, nullptr);
  if (thread) {
    CloseHandle(thread);
  } else {
    delete path;
  }
}

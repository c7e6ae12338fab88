#include "update/update_flow_win.h"

#include <windows.h>

#include <string>
#include <vector>

#include "globals/globals.h"
#include "http/download_plan.h"
#include "http/download_win.h"
#include "text/win/win.h"
#include "text/win/worker.h"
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

// The update under way: what its end checks, names and starts, and how it is shown. Marked
// running before anything of it is fetched, filled in before its download starts, cleared
// when the download has failed or the install has ended; a second start never replaces it
// meanwhile.
struct PendingUpdate {
  Lock lock;
  bool running = false;
  std::wstring target;  // the release's own name in the program's folder
  std::wstring staged;  // where the download puts it
  ReleaseClaim claim;
  UpdateDisplay display;
};
PendingUpdate g_pending;

void EndPendingUpdate() {
  LockHold hold(g_pending.lock);
  g_pending.running = false;
}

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
      for (const std::wstring& own :
           {ours, PartialPathOf(ours), ValidatorPathOf(PartialPathOf(ours))}) {
        isOurs =
            isOurs || CompareStringOrdinal(name.c_str(), -1, own.c_str(), -1, TRUE) == CSTR_EQUAL;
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
    DeleteFileAnyway(ValidatorPathOf(partial));
  }
}

}  // namespace

UpdateCheck CheckForUpdate(const Text& ownVersion) {
  g_offered = OfferedRelease();
  const Deadline deadline = Deadline::In(kUpdateStageLimitMs);
  ReadVersionInfo(UpdateFields, UpdateHost(),
                  [&deadline](const Text& address) { return FetchTextBefore(address, deadline); });
  const Text& latest = UpdateFields[kLatestVersion];
  if (latest.empty()) return UpdateCheck::kFailed;
  // Nothing is done for a version that is not later, so it needs no signature.
  if (!IsNewerVersion(latest, ownVersion)) return UpdateCheck::kUpToDate;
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

namespace {

UpdateInstall Install(const std::wstring& target, const std::wstring& staged,
                      const ReleaseClaim& claim) {
  // From here until its process exists the file is held: what is checked is what starts.
  HeldRelease release(staged, Deadline::In(kInstallLimitMs));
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

// The complete staged file: checks it, gives it its name and starts it. The update stays
// marked running until the install has ended (and for good once the new program runs), so
// that no window starts a second download meanwhile.
UpdateInstall InstallUpdate() {
  std::wstring target, staged;
  ReleaseClaim claim;
  {
    LockHold hold(g_pending.lock);
    target = g_pending.target;
    staged = g_pending.staged;
    claim = g_pending.claim;
  }
  // The end of the program waits for the install: it never ends between setting the old
  // program aside and naming the new one.
  UpdateInstall outcome = UpdateInstall::kEnding;
  if (staged.empty()) {
    outcome = UpdateInstall::kRefused;
  } else if (BeginWorkBeforeEnd()) {
    outcome = Install(target, staged, claim);
    EndWorkBeforeEnd();
  }
  if (outcome != UpdateInstall::kStarted) EndPendingUpdate();
  return outcome;
}

// The download's progress routine, on its worker thread: the window shows each report; the
// failure report ends the update, the completion installs it, and a new program that runs
// ends the trainer.
std::int32_t OnUpdateDownloadReport(std::int32_t total, std::int32_t done, std::int32_t percent,
                                    std::int32_t speed) {
  UpdateDisplay display;
  {
    LockHold hold(g_pending.lock);
    display = g_pending.display;
  }
  if (percent != 100) {
    if (display.progress) display.progress(total, done, percent, speed);
    // The failure report: the download has ended; a later check may start another.
    if (total == 0) EndPendingUpdate();
    return 1;
  }
  const UpdateInstall outcome = InstallUpdate();
  if (display.installed) display.installed(outcome);
  if (outcome == UpdateInstall::kStarted) RequestEndApplication(0);  // on the GUI thread
  return 1;
}

}  // namespace

UpdateStart StartUpdateDownload(const UpdateDisplay& display) {
  {
    LockHold hold(g_pending.lock);
    if (g_pending.running) return UpdateStart::kNotStarted;  // the earlier one keeps its target
    g_pending.running = true;
  }
  const Deadline deadline = Deadline::In(kUpdateStageLimitMs);
  ReadDownloadInfo(UpdateFields,
                   [&deadline](const Text& address) { return FetchTextBefore(address, deadline); });
  // The name is the signed one; the address is outside input: only a web address. The path is
  // resolved here once; the download, the check and the start all use it.
  const Text& address = UpdateFields[kDownloadAddress];
  const ReleaseClaim claim = g_offered.claim;
  const std::wstring target =
      g_offered.valid && IsWebAddress(address) ? InProgramFolder(claim.fileName) : std::wstring();
  if (target.empty()) {
    EndPendingUpdate();
    return UpdateStart::kInvalidFields;
  }
  const std::wstring staged = target + WideFromText(kStagedSuffix);
  const std::wstring partial = PartialPathOf(staged);
  {
    LockHold hold(g_pending.lock);
    g_pending.target = target;
    g_pending.staged = staged;
    g_pending.claim = claim;
    g_pending.display = display;
  }
  RemoveOtherStagedFiles(claim.fileName);
  RemoveOverlongPartialFile(partial, claim.length);
  // Nothing unchecked ever has the release's own name: the download ends as the staged file,
  // and an answer that is not of the signed length writes nothing.
  DownloadRequest request;
  request.progress = OnUpdateDownloadReport;
  request.address = address;
  request.targetWide = staged;
  request.resume = true;
  request.length = claim.length;
  if (StartDownload(request) == 1) return UpdateStart::kStarted;
  // A start that failed before the first byte leaves an empty partial file: nothing to resume.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(partial.c_str(), GetFileExInfoStandard, &data) &&
      data.nFileSizeHigh == 0 && data.nFileSizeLow == 0) {
    DeleteFileW(partial.c_str());
  }
  EndPendingUpdate();
  return UpdateStart::kNotStarted;
}

void RemoveSetAsideProgram() {
  std::wstring own = ProgramPathWide();
  if (own.empty()) return;
  std::wstring setAside = own + WideFromText(kSetAsideSuffix);
  if (GetFileAttributesW(setAside.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  // On a thread: the old program may take a while to end, and the window must not wait.
  StartWorker([setAside] {
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (DeleteFileAnyway(setAside)) return;  // tries for 5 s itself while the file is busy
    }
    // The next start or update tries again.
  });
}

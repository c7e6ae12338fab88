#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "globals/exit_hook.h"
#include "update/update.h"
#include "update/update_win.h"

namespace {

// Renames the open file to path, which must not exist. Through the handle, since the handle
// shares no delete access and a rename by path would have to open the file once more.
bool RenameOpenFile(HANDLE file, const std::wstring& path) {
  std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + path.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(path.size() * sizeof(wchar_t));
  memcpy(info->FileName, path.c_str(), path.size() * sizeof(wchar_t));
  return SetFileInformationByHandle(file, FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size())) != FALSE;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MoveBusy(const std::wstring& from, const std::wstring& to, DWORD flags, DWORD limitMs) {
  return RetryWhileFileBusy([&] { return MoveFileExW(from.c_str(), to.c_str(), flags) != FALSE; },
                            limitMs);
}

}  // namespace

HeldRelease::HeldRelease(const std::wstring& path, const Deadline& deadline)
    : deadline_(deadline), staged_(path), path_(path) {
  RetryWhileFileBusy(
      [&] {
        file_.Reset(CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        return static_cast<bool>(file_);
      },
      StepLimitMs());
}

DWORD HeldRelease::StepLimitMs() const {
  return std::min(kFileBusyRetryMs, deadline_.LeftMs());
}

bool HeldRelease::MoveTo(const std::wstring& target) {
  if (!file_ || target.empty()) return false;
  std::wstring setAside;
  if (Exists(target)) {
    setAside = target + WideFromText(kSetAsideSuffix);
    // An earlier update's file goes first, read-only or not: a move onto a read-only file
    // fails.
    DeleteFileAnyway(setAside, StepLimitMs());
    if (!MoveBusy(target, setAside, MOVEFILE_REPLACE_EXISTING, StepLimitMs())) return false;
  }
  // The moment an end of the program must never cut: the target may have no file now.
  NoteInstallMidway();
  if (!RetryWhileFileBusy([&] { return RenameOpenFile(file_.Get(), target); }, StepLimitMs())) {
    if (!setAside.empty()) {
      target_ = target;
      setAside_ = setAside;
      restored_ = GiveBackSetAside();
    }
    return false;
  }
  path_ = target;
  target_ = target;
  setAside_ = setAside;
  return true;
}

bool HeldRelease::Start() {
  if (!file_) return false;
  std::wstring commandLine = L"\"" + path_ + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!RetryWhileFileBusy(
          [&] {
            return CreateProcessW(path_.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                  nullptr, nullptr, &startup, &process) != FALSE;
          },
          StepLimitMs())) {
    return false;
  }
  // The process has its image: the file may go now.
  file_.Reset();
  UniqueHandle processHandle(process.hProcess);
  UniqueHandle threadHandle(process.hThread);
  WaitForInputIdle(processHandle.Get(), 1000);
  return true;
}

bool HeldRelease::Discard() {
  if (file_) {
    // Out of the target's way first, under the name it came with: a file marked for deletion
    // keeps its name until every program holding it (a scanner) has closed it.
    if (path_ != staged_ &&
        RetryWhileFileBusy([&] { return RenameOpenFile(file_.Get(), staged_); })) {
      path_ = staged_;
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    bool marked = SetFileInformationByHandle(file_.Get(), FileDispositionInfo, &disposition,
                                             sizeof(disposition)) != FALSE;
    file_.Reset();
    // Without delete on close the name is ours alone (staged) or the release's: by name then.
    if (!marked) DeleteFileAnyway(path_);
  }
  if (!setAside_.empty()) restored_ = GiveBackSetAside();
  return restored_;
}

bool HeldRelease::GiveBackSetAside() {
  // The release may still hold the name for a moment (deleted, not yet closed by everyone):
  // a taken name is tried again as a busy file is.
  bool back = RetryWhileFileBusy([&] {
    if (MoveFileExW(setAside_.c_str(), target_.c_str(), 0)) return true;
    if (GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS) {
      SetLastError(ERROR_SHARING_VIOLATION);
    }
    return false;
  });
  if (back) setAside_.clear();
  return back;
}

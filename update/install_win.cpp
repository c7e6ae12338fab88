#include <windows.h>

#include <string>
#include <vector>

#include "update/update.h"
#include "update/update_win.h"

namespace {

// Renames the open file to path, which must not exist. Through the handle, since the handle
// shares no delete access and a rename by path would have to open the file once more.
bool RenameOpenFile(HANDLE file, const Text& path) {
  std::wstring name = WideFromText(path);
  std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  memcpy(info->FileName, name.c_str(), name.size() * sizeof(wchar_t));
  return SetFileInformationByHandle(file, FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size())) != FALSE;
}

bool Exists(const Text& path) {
  return GetFileAttributesW(WideFromText(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

HeldRelease::HeldRelease(const Text& path)
    : file_(CreateFileW(WideFromText(path).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)),
      path_(path) {}

bool HeldRelease::MoveTo(const Text& target) {
  if (!file_ || target.empty()) return false;
  Text setAside;
  if (Exists(target)) {
    setAside = SetAsidePath(target);
    if (!MoveFileExW(WideFromText(target).c_str(), WideFromText(setAside).c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
      return false;
    }
  }
  if (!RenameOpenFile(file_.Get(), target)) {
    if (!setAside.empty()) {
      MoveFileExW(WideFromText(setAside).c_str(), WideFromText(target).c_str(), 0);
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
  std::wstring application = WideFromText(path_);
  std::wstring commandLine = L"\"" + application + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return false;
  }
  // The process has its image: the file may go now.
  file_.Reset();
  UniqueHandle processHandle(process.hProcess);
  UniqueHandle threadHandle(process.hThread);
  WaitForInputIdle(processHandle.Get(), 1000);
  return true;
}

void HeldRelease::Discard() {
  if (file_) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    bool marked = SetFileInformationByHandle(file_.Get(), FileDispositionInfo, &disposition,
                                             sizeof(disposition)) != FALSE;
    file_.Reset();
    // Without delete on close the name is ours alone (staged) or the release's: by name then.
    if (!marked) DeleteFileW(WideFromText(path_).c_str());
  }
  if (!setAside_.empty()) {
    MoveFileExW(WideFromText(setAside_).c_str(), WideFromText(target_).c_str(), 0);
    setAside_.clear();
  }
}

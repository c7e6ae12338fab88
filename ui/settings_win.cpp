#include "ui/settings_win.h"

#include "text/win/win.h"

namespace {

// The folder from the environment rather than SHGetKnownFolderPath: shell32 (and the
// comctl32 it pulls in) would load at every start-up for one path, and Windows sets APPDATA
// to that same folder for every logon.
std::wstring AppDataFolder() {
  DWORD count = GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
  if (count == 0 || count > 32768) return L"";
  std::wstring folder(count, L'\0');
  DWORD got = GetEnvironmentVariableW(L"APPDATA", folder.data(), count);
  if (got == 0 || got >= count) return L"";
  folder.resize(got);
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  // Only a full path: a relative one would put the file wherever the program was started.
  const bool drive = folder.size() >= 2 && folder[1] == L':';
  const bool share = folder.size() >= 2 && folder[0] == L'\\' && folder[1] == L'\\';
  return drive || share ? folder : L"";
}

std::wstring SettingsFolder() {
  std::wstring appData = AppDataFolder();
  return appData.empty() ? L"" : appData + L"\\PlinthwoodX5";
}

bool WriteWholeFile(const std::wstring& path, const Text& bytes) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  if (!WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    return false;
  }
  // On the disc before it takes the old file's name.
  return FlushFileBuffers(file.Get()) != 0;
}

}  // namespace

std::wstring SettingsFilePath() {
  std::wstring folder = SettingsFolder();
  return folder.empty() ? L"" : folder + L"\\settings.ini";
}

HotkeySettings ReadHotkeySettings() {
  std::wstring path = SettingsFilePath();
  if (path.empty()) return HotkeySettings{};
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return HotkeySettings{};
  Text bytes(kLargestSettingsFile, '\0');
  DWORD byteCount = 0;
  if (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &byteCount, nullptr)) {
    return HotkeySettings{};
  }
  bytes.resize(byteCount);
  return HotkeySettingsFromFile(bytes);
}

bool WriteHotkeySettings(const HotkeySettings& settings) {
  std::wstring folder = SettingsFolder();
  if (folder.empty()) return false;
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return false;
  }
  const std::wstring path = folder + L"\\settings.ini";
  // Named by the process: two trainers saving at once never write into one new file.
  const std::wstring fresh =
      path + L"." + WideFromText(NumberToText(static_cast<std::int64_t>(GetCurrentProcessId()))) +
      L".new";
  // A scanner may hold the new file open for a moment, or an editor the old one.
  if (!WriteWholeFile(fresh, HotkeySettingsFile(settings)) || !RetryWhileFileBusy([&] {
        return MoveFileExW(fresh.c_str(), path.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
      })) {
    DeleteFileW(fresh.c_str());
    return false;
  }
  return true;
}

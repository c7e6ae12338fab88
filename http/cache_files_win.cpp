// The browser's cookie files and cache folders of the current user. Deletion never
// reaches past the folders the system names: an unknown folder means nothing is done.
#include <windows.h>
#include <oleauto.h>
#include <shlobj.h>

#include <string>

#include "http/http_class.h"
#include "http/late_wininet_win.h"
#include "text/win/win.h"

namespace {

constexpr DWORD kOptionEndBrowserSession = 42;

// shell32, ole32 and oleaut32 are loaded only by the operations here (see SystemFunction).
constexpr const wchar_t* kShell = L"shell32.dll";
constexpr const wchar_t* kOle = L"ole32.dll";
constexpr const wchar_t* kOleAutomation = L"oleaut32.dll";

// One file search, in UTF-16: a name outside GBK is still found, and deleted by its own name.
// Yields entries without the folder, skipping "." and "..".
class FileSearch {
 public:
  enum Kind { kFiles, kFolders };
  struct Entry {
    std::wstring name;
    std::wstring shortName;  // the 8.3 name, "" when the name is one already
  };
  FileSearch(const std::wstring& pattern, Kind kind)
      : kind_(kind), search_(FindFirstFileW(pattern.c_str(), &entry_)) {
    pending_ = static_cast<bool>(search_);
  }
  // The next entry; false when none is left.
  bool Next(Entry& entry) {
    while (pending_) {
      WIN32_FIND_DATAW current = entry_;
      pending_ = FindNextFileW(search_.Get(), &entry_) != FALSE;
      std::wstring name = current.cFileName;
      if (name == L"." || name == L"..") continue;
      bool isFolder = (current.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (isFolder != (kind_ == kFolders)) continue;
      entry = Entry{name, current.cAlternateFileName};
      return true;
    }
    return false;
  }

 private:
  Kind kind_;
  WIN32_FIND_DATAW entry_{};  // filled by the search's start, so declared before it
  UniqueFileSearch search_;
  bool pending_ = false;
};

bool WritableInGbk(const std::wstring& wide) {
  return WideFromText(TextFromWide(wide)) == wide;
}

// The name as a listed path holds it: itself when GBK can write it, else its short name, so
// that the path opens; "" when it has neither (the volume keeps no short names).
Text ListedName(const FileSearch::Entry& entry) {
  if (WritableInGbk(entry.name)) return TextFromWide(entry.name);
  if (!entry.shortName.empty() && WritableInGbk(entry.shortName))
    return TextFromWide(entry.shortName);
  return Text();
}

std::wstring CookieFolder() {
  UniqueRegistryKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER,
                    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                    KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS)
    return std::wstring();
  wchar_t value[MAX_PATH + 1] = {};
  DWORD type = 0;
  DWORD byteCount = sizeof(value) - sizeof(wchar_t);
  LONG status = RegQueryValueExW(key.Get(), L"Cookies", nullptr, &type,
                                 reinterpret_cast<BYTE*>(value), &byteCount);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::wstring();
  return value;
}

// The Internet cache's "Content.IE5\" folder in its short form; "" when the folder is unknown
// or missing (before the URL cache is first used, it does not exist).
std::wstring CacheRoot() {
  auto getFolder = SYSTEM_FUNCTION(kShell, SHGetSpecialFolderPathW);
  wchar_t cache[MAX_PATH] = {};
  if (!getFolder || !getFolder(nullptr, cache, CSIDL_INTERNET_CACHE, FALSE)) return std::wstring();
  std::wstring root = cache;
  if (root.empty()) return std::wstring();
  if (root.back() != L'\\') root += L'\\';
  root += L"Content.IE5\\";
  wchar_t shortForm[MAX_PATH] = {};
  DWORD length = GetShortPathNameW(root.c_str(), shortForm, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return std::wstring(shortForm, length);
}

// Deletes the files of a folder (ending in "\"), processing window messages after each.
void DeleteFilesIn(const std::wstring& folder) {
  FileSearch search(folder + L"*.*", FileSearch::kFiles);
  for (FileSearch::Entry entry; search.Next(entry);) {
    DeleteFileW((folder + entry.name).c_str());
    DispatchWaitingMessages();
  }
}

// COM for the calling thread, released only when this call started it.
class ComScope {
 public:
  ComScope() {
    auto initialize = SYSTEM_FUNCTION(kOle, CoInitializeEx);
    uninitialize_ = SYSTEM_FUNCTION(kOle, CoUninitialize);
    started_ =
        initialize && uninitialize_ && SUCCEEDED(initialize(nullptr, COINIT_APARTMENTTHREADED));
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (started_) uninitialize_();
  }

 private:
  decltype(&CoUninitialize) uninitialize_ = nullptr;
  bool started_ = false;
};

// The script runtime's FileSystemObject, reached by late-bound dispatch.
class FileSystemObject {
 public:
  FileSystemObject() {
    auto classFromName = SYSTEM_FUNCTION(kOle, CLSIDFromProgID);
    auto create = SYSTEM_FUNCTION(kOle, CoCreateInstance);
    allocString_ = SYSTEM_FUNCTION(kOleAutomation, SysAllocString);
    clearVariant_ = SYSTEM_FUNCTION(kOleAutomation, VariantClear);
    if (!classFromName || !create || !allocString_ || !clearVariant_) return;
    CLSID clsid;
    if (FAILED(classFromName(L"scripting.FileSystemObject", &clsid))) return;
    create(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
           reinterpret_cast<void**>(object_.Put()));
  }
  explicit operator bool() const { return static_cast<bool>(object_); }

  // DeleteFile(path, force): wildcards allowed; a failure is not reported.
  void DeleteFile(const std::wstring& path) {
    OLECHAR name[] = L"DeleteFile";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    if (FAILED(object_.Get()->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return;
    VARIANTARG args[2] = {};  // in reverse order; zero is VT_EMPTY
    args[0].vt = VT_BOOL;
    args[0].boolVal = VARIANT_TRUE;
    args[1].vt = VT_BSTR;
    args[1].bstrVal = allocString_(path.c_str());
    DISPPARAMS params{args, nullptr, 2, 0};
    VARIANT result = {};
    object_.Get()->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                          nullptr, nullptr);
    clearVariant_(&result);
    clearVariant_(&args[1]);
  }

 private:
  UniqueComObject<IDispatch> object_;
  decltype(&SysAllocString) allocString_ = nullptr;
  decltype(&VariantClear) clearVariant_ = nullptr;
};

}  // namespace

void HTTP类::delete_cookie_files(const Text& namePart) {
  wininet::InternetSetOptionA(nullptr, kOptionEndBrowserSession, nullptr, 0);
  const std::wstring folder = CookieFolder();
  if (folder.empty()) return;  // the patterns would name the drive's root
  ComScope com;
  FileSystemObject files;
  if (!files) return;
  if (namePart.empty()) {
    files.DeleteFile(folder + L"\\*.txt");
    return;
  }
  const std::wstring part = WideFromText(namePart);
  FileSearch search(folder + L"\\*.txt", FileSearch::kFiles);
  for (FileSearch::Entry entry; search.Next(entry);) {
    if (entry.name.find(part) != std::wstring::npos) files.DeleteFile(folder + L"\\" + entry.name);
  }
}

void HTTP类::clear_cache() {
  const std::wstring root = CacheRoot();
  if (root.empty()) return;
  FileSearch folders(root + L"*.*", FileSearch::kFolders);
  for (FileSearch::Entry entry; folders.Next(entry);) DeleteFilesIn(root + entry.name + L"\\");
}

void HTTP类::delete_folder_files(const Text& folder) {
  if (folder.empty()) return;  // would be the current directory
  DeleteFilesIn(WideFromText(folder));
}

std::int32_t HTTP类::list_cache_files(Text* pattern, ValueArray<Text>& files) {
  files.Clear();
  if (pattern != nullptr && pattern->empty()) *pattern = "*.*";
  const Text used = pattern != nullptr ? *pattern : Text("*.*");
  const std::wstring root = CacheRoot();
  if (root.empty() || !WritableInGbk(root)) return 0;
  FileSearch folders(root + L"*.*", FileSearch::kFolders);
  for (FileSearch::Entry entry; folders.Next(entry);) {
    const Text name = ListedName(entry);
    if (!name.empty()) list_files(ConcatTexts(TextFromWide(root), name, "\\"), used, files);
  }
  return files.Count();
}

void HTTP类::list_files(const Text& folder, const Text& pattern, ValueArray<Text>& files) {
  FileSearch search(WideFromText(ConcatTexts(folder, pattern)), FileSearch::kFiles);
  for (FileSearch::Entry entry; search.Next(entry);) {
    const Text name = ListedName(entry);
    if (!name.empty()) files.Append(ConcatTexts(folder, name));
    DispatchWaitingMessages();
  }
}

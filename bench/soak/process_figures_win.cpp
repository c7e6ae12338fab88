#include "bench/soak/process_figures_win.h"

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The whole of a small file (Wine maps the Unix root to drive Z:); "" when it cannot be read.
std::string ReadSmallFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

std::wstring ProcFile(long unixPid, const wchar_t* name) {
  return L"Z:\\proc\\" + std::to_wstring(unixPid) + L"\\" + name;
}

// The fields of /proc/<pid>/stat after the command name (which may hold spaces): field 3 of
// the man page is fields[0].
std::vector<unsigned long long> StatFields(long unixPid) {
  std::string stat = ReadSmallFile(ProcFile(unixPid, L"stat"));
  std::vector<unsigned long long> fields;
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return fields;
  const char* p = stat.c_str() + close + 2;
  fields.push_back(0);  // the state letter
  while (*p && *p != ' ') ++p;
  while (*p) {
    char* end = nullptr;
    fields.push_back(std::strtoull(p, &end, 10));
    if (end == p) break;
    p = end;
  }
  return fields;
}

// The resident set of a Linux process in KiB (VmRSS); -1 when it cannot be read.
double ResidentKiB(long unixPid) {
  std::string status = ReadSmallFile(ProcFile(unixPid, L"status"));
  std::size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::atof(status.c_str() + at + 6);
}

double WorkingSetKiB(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(process, &counters, sizeof(counters))) return -1;
  return counters.WorkingSetSize / 1024.0;
}

// The Linux process that runs the Windows process. Wine gives a process the Windows command
// line as its own, so the candidates are those whose first word is the program's path; several
// copies of one program may run (a test's, one that is still being taken down), and Wine reads
// the working set of a Windows process from its Linux process's resident set: the candidate
// whose resident set is the process's working set is the one.
long FindUnixProcess(HANDLE process, const std::string& exePath) {
  std::string wanted;
  for (char c : exePath) {
    wanted += static_cast<char>(std::tolower(static_cast<unsigned char>(c == '/' ? '\\' : c)));
  }
  if (!exePath.empty() && exePath[0] == '/') wanted = "z:" + wanted;
  std::vector<long> candidates;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(L"Z:\\proc\\*", &entry);
  if (search == INVALID_HANDLE_VALUE) return -1;
  do {
    if (entry.cFileName[0] < L'0' || entry.cFileName[0] > L'9') continue;
    long pid = std::wcstol(entry.cFileName, nullptr, 10);
    std::string line = ReadSmallFile(ProcFile(pid, L"cmdline"));
    std::string first = line.substr(0, line.find('\0'));
    for (char& c : first) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (first == wanted) candidates.push_back(pid);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  long found = -1;
  double nearest = 1e18;
  for (int attempt = 0; attempt < 5 && found < 0; ++attempt) {
    const double workingSet = WorkingSetKiB(process);
    for (long pid : candidates) {
      const double distance = std::fabs(ResidentKiB(pid) - workingSet);
      if (ResidentKiB(pid) >= 0 && distance < nearest) {
        nearest = distance;
        found = pid;
      }
    }
    // A page or two may come or go between the two reads: the nearest, when it is near.
    if (nearest > 64) found = -1, nearest = 1e18, Sleep(100);
  }
  return found;
}

long HandlesUnderWine(DWORD processId) {
  // SystemHandleInformation: every handle of the system with its owner's identifier.
  struct Entry {
    ULONG ownerId;
    UCHAR type, flags;
    USHORT value;
    PVOID object;
    ACCESS_MASK access;
  };
  std::vector<char> buffer(1 << 20);
  NTSTATUS status;
  ULONG got = 0;
  while ((status = NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(16),
                                            buffer.data(), static_cast<ULONG>(buffer.size()),
                                            &got)) == static_cast<NTSTATUS>(0xC0000004L)) {
    buffer.resize(buffer.size() * 2);
  }
  if (status != 0) return -1;
  ULONG count = *reinterpret_cast<ULONG*>(buffer.data());
  const auto* entries = reinterpret_cast<const Entry*>(buffer.data() + sizeof(ULONG_PTR));
  long mine = 0;
  for (ULONG i = 0; i < count; ++i) {
    if (entries[i].ownerId == processId) ++mine;
  }
  return mine;
}

// Wine keeps each process's GDI objects in a table of its own, named by its PEB as Windows
// names the shared one: the entries in use have a type.
long GdiObjectsUnderWine(HANDLE process) {
  std::uint64_t table = 0;
  SIZE_T read = 0;
  ULONG_PTR peb32 = 0;
  if (NtQueryInformationProcess(process, static_cast<PROCESSINFOCLASS>(26), &peb32, sizeof(peb32),
                                nullptr) == 0 &&
      peb32 != 0) {
    std::uint32_t table32 = 0;  // a 32-bit program's PEB holds it at 0x94
    if (!ReadProcessMemory(process, reinterpret_cast<char*>(peb32) + 0x94, &table32,
                           sizeof(table32), &read)) {
      return -1;
    }
    table = table32;
  } else {
    PROCESS_BASIC_INFORMATION basic{};
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof(basic),
                                  nullptr) != 0 ||
        !ReadProcessMemory(process, reinterpret_cast<char*>(basic.PebBaseAddress) + 0xF8, &table,
                           sizeof(table), &read)) {
      return -1;
    }
  }
  if (table == 0) return -1;
#pragma pack(push, 1)
  struct Entry {
    std::uint64_t object;
    std::uint32_t owner;
    std::uint16_t unique;
    std::uint8_t type, flags;
    std::uint64_t userPointer;
  };
#pragma pack(pop)
  static_assert(sizeof(Entry) == 24, "the table's entry");
  std::vector<Entry> entries(0x10000);
  if (!ReadProcessMemory(process, reinterpret_cast<void*>(table), entries.data(),
                         entries.size() * sizeof(Entry), &read)) {
    return -1;
  }
  long used = 0;
  for (const Entry& entry : entries) {
    if (entry.type != 0) ++used;
  }
  return used;
}

// Wine cannot count another process's USER objects: its windows (top-level, child and
// message-only), which is what a window program makes of them besides menus, icons and hooks.
long WindowsOf(DWORD processId) {
  struct Count {
    DWORD processId;
    long windows;
  } count{processId, 0};
  auto countChild = [](HWND window, LPARAM parameter) -> BOOL {
    auto* c = reinterpret_cast<Count*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == c->processId) ++c->windows;
    return TRUE;
  };
  auto countTop = [](HWND window, LPARAM parameter) -> BOOL {
    auto* c = reinterpret_cast<Count*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == c->processId) ++c->windows;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM p) -> BOOL {
          auto* c = reinterpret_cast<Count*>(p);
          DWORD owner = 0;
          GetWindowThreadProcessId(child, &owner);
          if (owner == c->processId) ++c->windows;
          return TRUE;
        },
        parameter);
    return TRUE;
  };
  EnumWindows(countTop, reinterpret_cast<LPARAM>(&count));
  for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window;
       window = FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) {
    countChild(window, reinterpret_cast<LPARAM>(&count));
    EnumChildWindows(window, countChild, reinterpret_cast<LPARAM>(&count));
  }
  return count.windows;
}

long ThreadsOf(DWORD processId) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  long threads = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == processId) ++threads;
  }
  CloseHandle(snapshot);
  return threads;
}

// The kernel's clock ticks a second (USER_HZ: `getconf CLK_TCK`, 100 on Linux unless the
// caller says otherwise in PLINTH_CLK_TCK).
double ClockTicks() {
  const char* hz = std::getenv("PLINTH_CLK_TCK");
  return hz && std::atof(hz) > 0 ? std::atof(hz) : 100.0;
}

double Seconds(const FILETIME& time) {
  return static_cast<double>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
                             time.dwLowDateTime) /
         1e7;
}

}  // namespace

ProcessWatch::ProcessWatch(HANDLE process, DWORD processId, const std::string& exePath)
    : process_(process), id_(processId), underWine_(UnderWine()) {
  if (underWine_) unixPid_ = FindUnixProcess(process, exePath);
}

ProcessFigures ProcessWatch::Sample() const {
  ProcessFigures figures;
  DWORD handles = 0;
  if (GetProcessHandleCount(process_, &handles) && handles > 0) {
    figures.handles = static_cast<long>(handles);
  } else if (underWine_) {
    figures.handles = HandlesUnderWine(id_);
  }
  SetLastError(0);
  DWORD gdi = GetGuiResources(process_, GR_GDIOBJECTS);
  bool guiCounted = gdi > 0 || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED;
  if (guiCounted) {
    figures.gdiObjects = static_cast<long>(gdi);
    figures.userObjects = static_cast<long>(GetGuiResources(process_, GR_USEROBJECTS));
  } else {
    figures.gdiObjects = GdiObjectsUnderWine(process_);
    figures.userObjects = WindowsOf(id_);
  }
  figures.threads = ThreadsOf(id_);
  figures.workingSetKiB = WorkingSetKiB(process_);
  return figures;
}

double ProcessWatch::CpuSeconds() const {
  if (underWine_) {
    if (unixPid_ < 0) return -1;
    std::vector<unsigned long long> fields = StatFields(unixPid_);
    if (fields.size() < 13) return -1;
    // Fields 14 and 15: user and system time in clock ticks.
    return static_cast<double>(fields[11] + fields[12]) / ClockTicks();
  }
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(process_, &created, &ended, &kernel, &user)) return -1;
  return Seconds(kernel) + Seconds(user);
}

std::string ProcessWatch::Source() const {
  if (!underWine_) {
    return "read through Windows: GetProcessHandleCount, GetGuiResources, a thread snapshot, "
           "GetProcessMemoryInfo, GetProcessTimes";
  }
  char line[512];
  std::snprintf(line, sizeof(line),
                "under Wine: handles from the system's handle list, GDI objects from the "
                "process's GDI handle table, USER objects counted as its windows, threads from a "
                "snapshot, working set from GetProcessMemoryInfo, CPU time from /proc/%ld/stat "
                "of the Linux process that runs it (in %.0f ms ticks; the wineserver's work for "
                "it not counted)",
                unixPid_, 1000 / ClockTicks());
  return line;
}

// The Win32 side of game access: the snapshot walk, and the transfers through the one held
// handle of the game's process.
#include <windows.h>
#include <shlwapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "gameproc/game_map.h"
#include "gameproc/gameproc.h"
#include "gameproc/gameproc_win.h"
#include "text/win/win.h"
#include "text/win/worker.h"

#if defined(_WIN32) && !defined(_WIN64)
// The snapshot record is the 296-byte ANSI form on 32-bit Windows.
static_assert(sizeof(PROCESSENTRY32) == 296, "PROCESSENTRY32 must be the 296-byte ANSI record");
#endif

namespace {

// Least access: ReadProcessMemory needs PROCESS_VM_READ, WriteProcessMemory PROCESS_VM_WRITE
// and PROCESS_VM_OPERATION (it changes the protection of a code page for the write), the
// test for an ended game SYNCHRONIZE, and telling a 32-bit game from a 64-bit one
// PROCESS_QUERY_LIMITED_INFORMATION.
constexpr DWORD kGameAccess = PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION |
                              SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;
// A game that refuses those is still waited for: its end, and its start time.
constexpr DWORD kWatchAccess = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;
// A game younger than this whose code site is not in place yet (not mapped, or still zero) is
// still loading; an older one is another build.
constexpr ULONGLONG kLoadingMs = 10000;

// What a code write needs of each of the game's threads, asked for only then (SYNCHRONIZE:
// whether it has ended).
constexpr DWORD kThreadAccess =
    THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;
// How long a code write looks for a moment when no thread stands inside the code (the GUI
// thread waits meanwhile); the threads run on between two looks, after the first few after a
// pause of 1 ms.
constexpr DWORD kCodeWriteMs = 500;
constexpr int kQuickTries = 20;
// A process that makes threads as fast as they are suspended is given up on.
constexpr int kThreadRounds = 8;

// The watch of the held game's end by the GUI thread's message loops, ended before the
// handle closes.
using UniqueWatch = Unique<HANDLE, UnwatchHandle>;

// The game's process, held from its detection until it ends; only the GUI thread touches it.
struct HeldProcess {
  std::int32_t id = 0;
  UniqueHandle handle;
  // Only its end may be waited for (it refused the transfers' rights).
  bool watchOnly = false;
  bool writesForbidden = false;
  UniqueWatch endWatch;  // declared last: dropped before the handle it watches
};
HeldProcess g_game;

enum class Transfer { kRead, kWrite };

// The handle that a transfer to processId goes through, or null: the pseudo-handle of our own
// process, or the held game's handle while that process runs.
HANDLE TransferHandle(std::int32_t processId, Transfer transfer) {
  if (processId == kOwnProcess) return GetCurrentProcess();
  if (processId == 0 || processId != g_game.id || !g_game.handle || g_game.watchOnly) {
    return nullptr;
  }
  if (transfer == Transfer::kWrite && g_game.writesForbidden) return nullptr;
  // An ended process keeps its handle valid; nothing may be read from or written to it.
  if (WaitForSingleObject(g_game.handle.Get(), 0) != WAIT_TIMEOUT) return nullptr;
  return g_game.handle.Get();
}

void* RemoteAddress(std::int32_t address) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(address)));
}

using StrToIntExAFunction = BOOL(WINAPI*)(LPCSTR text, DWORD flags, int* result);

// Whether the process runs as a 32-bit program under a 64-bit Windows.
bool IsWow64(HANDLE process) {
  BOOL wow64 = FALSE;
  return IsWow64Process(process, &wow64) && wow64;
}

// Where the thread will go on; false when it cannot be told.
bool InstructionPointer(HANDLE thread, bool wow64Process, std::uint64_t* at) {
#if defined(_WIN64)
  if (wow64Process) {
    WOW64_CONTEXT context{};
    context.ContextFlags = WOW64_CONTEXT_CONTROL;
    if (!Wow64GetThreadContext(thread, &context)) return false;
    *at = context.Eip;
    return true;
  }
  alignas(16) CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  if (!GetThreadContext(thread, &context)) return false;
  *at = context.Rip;
  return true;
#else
  (void)wow64Process;
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  if (!GetThreadContext(thread, &context)) return false;
  *at = context.Eip;
  return true;
#endif
}

// Whether the thread of this identifier, which could not be opened for suspension, has
// ended: then it is gone from the system, or a handle to it is signalled.
bool ThreadEnded(DWORD threadId) {
  UniqueHandle thread(OpenThread(SYNCHRONIZE, FALSE, threadId));
  if (!thread) return GetLastError() == ERROR_INVALID_PARAMETER;
  return WaitForSingleObject(thread.Get(), 0) == WAIT_OBJECT_0;
}

// Every thread of one process but the caller's, suspended while this lives.
class SuspendedThreads {
 public:
  SuspendedThreads() = default;
  SuspendedThreads(const SuspendedThreads&) = delete;
  SuspendedThreads& operator=(const SuspendedThreads&) = delete;
  ~SuspendedThreads() {
    for (Held& held : threads_) {
      if (held.suspended) ResumeThread(held.handle.Get());
    }
  }

  // Suspends the process's threads, looking again until a look finds no new one (a running
  // thread may start another). A thread that has ended is passed over; false when a running
  // one could not be opened or suspended (a write around it could land under it).
  bool SuspendAll(DWORD processId) {
    for (int round = 0; round < kThreadRounds; ++round) {
      UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
      if (!snapshot) return false;
      bool found = false;
      THREADENTRY32 entry{};
      entry.dwSize = sizeof(entry);
      for (BOOL more = Thread32First(snapshot.Get(), &entry); more;
           more = Thread32Next(snapshot.Get(), &entry)) {
        if (entry.th32OwnerProcessID != processId || entry.th32ThreadID == GetCurrentThreadId() ||
            Holds(entry.th32ThreadID)) {
          continue;
        }
        UniqueHandle thread(OpenThread(kThreadAccess, FALSE, entry.th32ThreadID));
        if (!thread) {
          if (ThreadEnded(entry.th32ThreadID)) continue;
          return false;
        }
        // The identifier of a thread that ended since the snapshot may belong to another
        // process by now.
        if (GetProcessIdOfThread(thread.Get()) != processId) continue;
        if (WaitForSingleObject(thread.Get(), 0) == WAIT_OBJECT_0) continue;
        // Recorded before it is suspended, so that no failure can leave it frozen.
        if (!MakeRoomForOne()) return false;
        threads_.push_back(Held{entry.th32ThreadID, std::move(thread), false});
        Held& held = threads_.back();
        if (SuspendThread(held.handle.Get()) == static_cast<DWORD>(-1)) {
          if (WaitForSingleObject(held.handle.Get(), 0) == WAIT_OBJECT_0) continue;
          return false;
        }
        held.suspended = true;
        found = true;
      }
      if (!found) return true;
    }
    return false;
  }

  // Whether none of them will go on past the first byte of [from, from + count): a thread
  // there would run the rest of an instruction that is no longer there. False also when a
  // thread's place cannot be told.
  bool NoneInside(bool wow64Process, std::uint64_t from, std::uint64_t count) const {
    for (const Held& held : threads_) {
      if (!held.suspended) continue;  // it has ended
      std::uint64_t at = 0;
      if (!InstructionPointer(held.handle.Get(), wow64Process, &at)) return false;
      if (at > from && at < from + count) return false;
    }
    return true;
  }

 private:
  struct Held {
    DWORD id;
    UniqueHandle handle;
    bool suspended;
  };
  bool Holds(DWORD id) const {
    for (const Held& held : threads_) {
      if (held.id == id) return true;
    }
    return false;
  }
  // Room for one more record, so that recording it cannot fail once it is suspended.
  bool MakeRoomForOne() {
#ifdef PLINTH_FAIL_THREAD_RECORD
    // A test build: recording fails once one thread is suspended.
    if (!threads_.empty()) return false;
#endif
    if (threads_.size() < threads_.capacity()) return true;
    return TryReserve(threads_, threads_.empty() ? 16 : threads_.size() * 2);
  }
  std::vector<Held> threads_;
};

std::int32_t CodeSiteAddress() {
  return static_cast<std::int32_t>(game_map::AddressValue(game_map::kCodeSiteAddress));
}

ByteArray Code(const std::uint8_t (&bytes)[sizeof(game_map::kUnpatchedCode)]) {
  return ByteArray(std::begin(bytes), std::end(bytes));
}

// Writes bytes over code that the game's threads may be running. A thread that stands inside
// the old instruction when it changes would go on in the middle of the new one, so the write
// is made only while every thread of the game is suspended and none stands past address's
// first byte and inside the bytes; a thread found there is let run on and the check is tried
// again, for at most half a second.
CodeChange WriteCode(std::int32_t address, const ByteArray& bytes) {
  const std::int32_t processId = g_game.id;
  HANDLE process = TransferHandle(processId, Transfer::kWrite);
  // The caller's own threads cannot all be held still while it writes.
  if (process == nullptr || static_cast<DWORD>(processId) == GetCurrentProcessId()) {
    return CodeChange::kNoGame;
  }
  const DWORD id = static_cast<DWORD>(processId);
  const bool wow64 = IsWow64(process);
  // A 32-bit program cannot tell where a 64-bit program's threads stand. The game is a 32-bit
  // program; a 64-bit process of its name (the stand-in game of the tests) gets the write
  // unchecked, as before.
  if (IsWow64(GetCurrentProcess()) && !wow64) {
    return WriteProcessMemory(process, RemoteAddress(address), bytes.data(), bytes.size(), nullptr)
               ? CodeChange::kDone
               : CodeChange::kRefused;
  }
  const std::uint64_t from = static_cast<std::uint32_t>(address);
  const DWORD start = GetTickCount();
  for (int attempt = 0; attempt == 0 || GetTickCount() - start < kCodeWriteMs; ++attempt) {
    {
      SuspendedThreads threads;
      if (!threads.SuspendAll(id)) return CodeChange::kThreadsRunning;
      if (threads.NoneInside(wow64, from, bytes.size())) {
        BOOL written = WriteProcessMemory(process, RemoteAddress(address), bytes.data(),
                                          bytes.size(), nullptr);
        FlushInstructionCache(process, RemoteAddress(address), bytes.size());
        return written ? CodeChange::kDone : CodeChange::kRefused;
      }
    }
    Sleep(attempt < kQuickTries ? 0 : 1);  // let the threads run on
  }
  return CodeChange::kBusy;
}

// Whether the process was started less than limitMs ago (false when that cannot be told).
bool StartedWithin(HANDLE process, ULONGLONG limitMs) {
  FILETIME created{}, exited{}, kernel{}, user{}, now{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return false;
  GetSystemTimeAsFileTime(&now);
  auto ticks = [](const FILETIME& time) {
    return ULARGE_INTEGER{{time.dwLowDateTime, time.dwHighDateTime}}.QuadPart;
  };
  constexpr ULONGLONG kTicksPerMs = 10000;  // FILETIME counts 100 ns
  return ticks(now) < ticks(created) + limitMs * kTicksPerMs;
}

// Calls visit with each entry of the process list until it returns true. Processes only: the
// walk needs nothing else. Threads, modules and heaps would make the start-up's snapshot about
// 1.5 ms slower under Wine (it reads our own module list through dozens of memory reads), and
// 32-bit Wine fails the full snapshot outright.
template <class Visit>
void WalkProcesses(Visit visit) {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32First(snapshot.Get(), &entry); more;
       more = Process32Next(snapshot.Get(), &entry)) {
    if (visit(entry.th32ProcessID, ProcessEntryName(entry.szExeFile, sizeof(entry.szExeFile)))) {
      return;
    }
  }
}

// Visits the system's process list, read in one call: visit(id, image name) until it returns
// true. While no game is held the trainer looks for one every 1.25 s, and checks again after
// opening it: the list read in one call costs about a quarter of a toolhelp snapshot (5 ms a
// snapshot under Wine, which copies it into a file mapping). False when the list cannot be
// read (the caller then walks a snapshot).
template <class Visit>
bool WalkProcessList(Visit visit) {
  using Query = NTSTATUS(WINAPI*)(ULONG, void*, ULONG, ULONG*);
  static const Query query = SystemFunction<Query>(L"ntdll.dll", "NtQuerySystemInformation");
  static std::vector<std::uint8_t> list;  // kept between looks: GUI thread only
  if (query == nullptr) return false;
  constexpr ULONG kSystemProcessInformation = 5;
  constexpr NTSTATUS kLengthMismatch = static_cast<NTSTATUS>(0xC0000004);
  if (list.empty() && !TryReserve(list, 64 * 1024)) return false;
  for (;;) {
    list.resize(list.capacity());
    ULONG needed = 0;
    const NTSTATUS status =
        query(kSystemProcessInformation, list.data(), static_cast<ULONG>(list.size()), &needed);
    if (status == kLengthMismatch && needed < (64u << 20)) {
      if (!TryReserve(list, std::max<std::size_t>(needed + 16 * 1024, list.size() * 2))) {
        return false;
      }
      continue;
    }
    if (status < 0) return false;
    break;
  }
  for (std::size_t at = 0; at + sizeof(SYSTEM_PROCESS_INFORMATION) <= list.size();) {
    SYSTEM_PROCESS_INFORMATION entry;
    std::memcpy(&entry, list.data() + at, sizeof(entry));
    const auto id = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(entry.UniqueProcessId));
    if (visit(id, entry.ImageName)) break;
    if (entry.NextEntryOffset == 0) break;
    at += entry.NextEntryOffset;
  }
  return true;
}

// Whether a listed image name is name (ASCII), in any letter case.
bool ImageNamed(const UNICODE_STRING& image, const char* name) {
  const std::size_t length = std::strlen(name);
  if (image.Buffer == nullptr || image.Length != length * sizeof(wchar_t)) return false;
  for (std::size_t i = 0; i < length; ++i) {
    wchar_t listed = image.Buffer[i];
    if (listed >= L'A' && listed <= L'Z') listed = static_cast<wchar_t>(listed - L'A' + L'a');
    char wanted = name[i];
    if (wanted >= 'A' && wanted <= 'Z') wanted = static_cast<char>(wanted - 'A' + 'a');
    if (listed != static_cast<unsigned char>(wanted)) return false;
  }
  return true;
}

// The first process listed under the game's name, 0 when none.
std::int32_t ListedGameProcess() {
  const char* name = game_map::kExecutableName;
  std::int32_t found = 0;
  const bool read = WalkProcessList([&](DWORD id, const UNICODE_STRING& image) {
    if (!ImageNamed(image, name)) return false;
    found = static_cast<std::int32_t>(id);
    return true;
  });
  return read ? found : FindProcessByName(name, 0);
}

// Whether the process list still shows processId under the game's name.
bool ListedAsGame(std::int32_t processId) {
  const char* name = game_map::kExecutableName;
  bool listed = false;
  auto same = [&](DWORD id, bool named) {
    if (id != static_cast<DWORD>(processId)) return false;
    listed = named;
    return true;
  };
  if (WalkProcessList([&](DWORD id, const UNICODE_STRING& image) {
        return same(id, ImageNamed(image, name));
      })) {
    return listed;
  }
  WalkProcesses([&](DWORD id, const Text& entryName) {
    return same(id, ProcessNameMatches(entryName, name, 0));
  });
  return listed;
}

bool AllZero(const ByteArray& bytes) {
  for (std::uint8_t byte : bytes) {
    if (byte != 0) return false;
  }
  return true;
}

}  // namespace

std::int32_t FindProcessByName(const Text& name, std::int32_t exactCase) {
  std::int32_t found = 0;
  WalkProcesses([&](DWORD id, const Text& entryName) {
    if (!ProcessNameMatches(entryName, name, exactCase)) return false;
    found = static_cast<std::int32_t>(id);
    return true;
  });
  return found;
}

std::int32_t ParseIntegerText(const Text& text, std::int32_t flags, std::int32_t* result) {
  // Looked up at each call; shlwapi.dll is on every Windows.
  auto strToIntEx = SystemFunction<StrToIntExAFunction>(L"shlwapi.dll", "StrToIntExA");
  if (strToIntEx == nullptr) return 0;
  int number = 0;
  BOOL ok = strToIntEx(text.c_str(), static_cast<DWORD>(flags), &number);
  if (ok) *result = number;
  return ok ? 1 : 0;
}

std::int32_t AddressFromText(const Text& addressText) {
  std::int32_t address = 0;
  ParseIntegerText(HexAddressText(addressText), STIF_SUPPORT_HEX, &address);
  return address;
}

std::int32_t HoldGameProcess(std::int32_t processId) {
  ReleaseGameProcess();
  if (processId == 0 || processId == kOwnProcess) return 0;
  g_game.handle.Reset(OpenProcess(kGameAccess, FALSE, static_cast<DWORD>(processId)));
  if (g_game.handle) {
    g_game.id = processId;
    return 1;
  }
  // A process that runs and refuses the rights (one of a higher integrity level, a protected
  // one) fails otherwise than one that has gone.
  if (GetLastError() == ERROR_INVALID_PARAMETER) return 0;
  g_game.id = processId;
  g_game.watchOnly = true;
  g_game.handle.Reset(OpenProcess(kWatchAccess, FALSE, static_cast<DWORD>(processId)));
  return -1;
}

void ReleaseGameProcess() {
  g_game.endWatch.Reset();
  g_game = HeldProcess{};
}

void ForbidGameWrites() {
  g_game.writesForbidden = true;
}

std::int32_t HeldGameProcessId() {
  return g_game.id;
}

bool HeldGameEnded() {
  return g_game.handle && WaitForSingleObject(g_game.handle.Get(), 0) == WAIT_OBJECT_0;
}

bool WatchGameEnd(HWND window, UINT message) {
  if (!g_game.handle) return false;
  g_game.endWatch.Reset();
  // Seen by the GUI thread's own waits for messages: the end costs no thread and no polling.
  WatchHandle(g_game.handle.Get(), window, message);
  g_game.endWatch.Reset(g_game.handle.Get());
  return true;
}

GameLook LookForGame() {
  ReleaseGameProcess();
  const std::int32_t processId = ListedGameProcess();
  if (processId == 0) return GameLook::kNotRunning;
  const std::int32_t held = HoldGameProcess(processId);
  if (held == 0) return GameLook::kNotRunning;
  // Held, its identifier can no longer pass to another program; it may have passed before.
  if (g_game.handle && !ListedAsGame(processId)) {
    ReleaseGameProcess();
    return GameLook::kNotRunning;
  }
  if (held == -1) return GameLook::kNoAccess;
  const ByteArray site = ReadBytes(processId, CodeSiteAddress(),
                                   static_cast<std::int32_t>(sizeof(game_map::kNopPatch)));
  // In any build but the one the addresses are for, a write would land in the middle of other
  // code or data.
  if (game_map::IsKnownCodeSite(site.data(), site.size())) return GameLook::kKnownBuild;
  if (HeldGameEnded()) {
    ReleaseGameProcess();
    return GameLook::kNotRunning;
  }
  if ((site.empty() || AllZero(site)) && StartedWithin(g_game.handle.Get(), kLoadingMs)) {
    ReleaseGameProcess();
    return GameLook::kStarting;
  }
  ForbidGameWrites();
  return GameLook::kOtherBuild;
}

ByteArray ReadBytes(std::int32_t processId, std::int32_t address, std::int32_t byteCount) {
  HANDLE process = TransferHandle(processId, Transfer::kRead);
  if (process == nullptr || byteCount <= 0) return {};
  ByteArray bytes(static_cast<std::size_t>(byteCount));
  SIZE_T got = 0;
  if (!ReadProcessMemory(process, RemoteAddress(address), bytes.data(), bytes.size(), &got) ||
      got != bytes.size()) {
    return {};
  }
  return bytes;
}

std::int32_t ReadInt32(std::int32_t processId, std::int32_t address,
                       std::optional<std::int32_t> fallback) {
  const std::int32_t failed = fallback.value_or(-1);
  HANDLE process = TransferHandle(processId, Transfer::kRead);
  if (process == nullptr) return failed;
  std::int32_t value = 0;
  if (!ReadProcessMemory(process, RemoteAddress(address), &value, sizeof(value), nullptr)) {
    return failed;
  }
  return value;
}

std::int32_t WriteInt32(std::int32_t processId, std::int32_t address, std::int32_t value) {
  HANDLE process = TransferHandle(processId, Transfer::kWrite);
  if (process == nullptr) return 0;
  return WriteProcessMemory(process, RemoteAddress(address), &value, sizeof(value), nullptr) ? 1
                                                                                             : 0;
}

std::int32_t WriteBytes(std::int32_t processId, std::int32_t address, const ByteArray& bytes,
                        std::int32_t byteCount) {
  std::size_t count = byteCount != 0 ? static_cast<std::size_t>(byteCount)
                                     : static_cast<std::size_t>(BytesLength(bytes));
  if (count > bytes.size()) return 0;  // never read past the array
  HANDLE process = TransferHandle(processId, Transfer::kWrite);
  if (process == nullptr) return 0;
  return WriteProcessMemory(process, RemoteAddress(address), bytes.data(), count, nullptr) ? 1 : 0;
}

CodeChange SetLevelLock(bool on) {
  const std::int32_t site = CodeSiteAddress();
  const ByteArray now =
      ReadBytes(g_game.id, site, static_cast<std::int32_t>(sizeof(game_map::kNopPatch)));
  if (now.empty()) return CodeChange::kNoGame;
  if (!game_map::IsKnownCodeSite(now.data(), now.size()) || g_game.writesForbidden) {
    return CodeChange::kOtherBuild;
  }
  const CodeChange change =
      WriteCode(site, Code(on ? game_map::kNopPatch : game_map::kUnpatchedCode));
  if (change == CodeChange::kDone && on) {
    WriteInt32(g_game.id,
               static_cast<std::int32_t>(game_map::AddressValue(game_map::kLevelTimerAddress)), 0);
  }
  return change;
}

CodeChange GiveBackGameCode() {
  const std::int32_t site = CodeSiteAddress();
  const ByteArray patch = Code(game_map::kNopPatch);
  const ByteArray now = ReadBytes(g_game.id, site, static_cast<std::int32_t>(patch.size()));
  if (now.empty()) return CodeChange::kNoGame;
  // TransferHandle refuses an ended game, and the write one whose writes are forbidden.
  if (now != patch) return CodeChange::kDone;
  if (g_game.writesForbidden) return CodeChange::kOtherBuild;
  return WriteCode(site, Code(game_map::kUnpatchedCode));
}

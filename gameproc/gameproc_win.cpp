// The Win32 side of game access: the snapshot walk, and the transfers through the one held
// handle of the game's process.
#include <windows.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <cstddef>
#include <vector>

#include "gameproc/game_map.h"
#include "gameproc/gameproc.h"
#include "text/win/win.h"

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

// What a code write needs of each of the game's threads, asked for only then.
constexpr DWORD kThreadAccess =
    THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_LIMITED_INFORMATION;
// How long a code write looks for a moment when no thread stands inside the code (the GUI
// thread waits meanwhile); the threads run on between two looks, after the first few after a
// pause of 1 ms.
constexpr DWORD kCodeWriteMs = 500;
constexpr int kQuickTries = 20;
// A process that makes threads as fast as they are suspended is given up on.
constexpr int kThreadRounds = 8;

// The game's process, held from its detection to the end of the run; only the GUI thread
// touches it.
struct HeldProcess {
  std::int32_t id = 0;
  UniqueHandle handle;
  bool writesForbidden = false;
};
HeldProcess g_game;

enum class Transfer { kRead, kWrite };

// The handle that a transfer to processId goes through, or null: the pseudo-handle of our own
// process, or the held game's handle while that process runs.
HANDLE TransferHandle(std::int32_t processId, Transfer transfer) {
  if (processId == kOwnProcess) return GetCurrentProcess();
  if (processId == 0 || processId != g_game.id || !g_game.handle) return nullptr;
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

// Every thread of one process but the caller's, suspended while this lives.
class SuspendedThreads {
 public:
  SuspendedThreads() = default;
  SuspendedThreads(const SuspendedThreads&) = delete;
  SuspendedThreads& operator=(const SuspendedThreads&) = delete;
  ~SuspendedThreads() {
    for (Held& held : threads_) ResumeThread(held.handle.Get());
  }

  // Suspends the process's threads, looking again until a look finds no new one (a running
  // thread may start another). False when a thread could not be opened or suspended.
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
          if (GetLastError() == ERROR_INVALID_PARAMETER) continue;  // it has ended
          return false;
        }
        // The identifier of a thread that ended since the snapshot may belong to another
        // process by now.
        if (GetProcessIdOfThread(thread.Get()) != processId) continue;
        if (SuspendThread(thread.Get()) == static_cast<DWORD>(-1)) return false;
        threads_.push_back(Held{entry.th32ThreadID, std::move(thread)});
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
  };
  bool Holds(DWORD id) const {
    for (const Held& held : threads_) {
      if (held.id == id) return true;
    }
    return false;
  }
  std::vector<Held> threads_;
};

}  // namespace

std::int32_t FindProcessByName(const Text& name, std::int32_t exactCase) {
  // Processes only: the walk needs nothing else. Threads, modules and heaps would make the
  // start-up's snapshot about 1.5 ms slower under Wine (it reads our own module list through
  // dozens of memory reads), and 32-bit Wine fails the full snapshot outright.
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32First(snapshot.Get(), &entry); more;
       more = Process32Next(snapshot.Get(), &entry)) {
    Text entryName = ProcessEntryName(entry.szExeFile, sizeof(entry.szExeFile));
    if (ProcessNameMatches(entryName, name, exactCase)) {
      return static_cast<std::int32_t>(entry.th32ProcessID);
    }
  }
  return 0;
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
  // A process that runs and refuses the rights (one of a higher integrity level, a protected
  // one) fails otherwise than one that has gone.
  if (!g_game.handle) return GetLastError() == ERROR_INVALID_PARAMETER ? 0 : -1;
  g_game.id = processId;
  return 1;
}

void ReleaseGameProcess() {
  g_game = HeldProcess{};
}

void ForbidGameWrites() {
  g_game.writesForbidden = true;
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

std::int32_t WriteCodeBytes(std::int32_t processId, std::int32_t address, const ByteArray& bytes) {
  HANDLE process = TransferHandle(processId, Transfer::kWrite);
  // The caller's own threads cannot all be held still while it writes.
  if (process == nullptr || bytes.empty() || processId == kOwnProcess ||
      static_cast<DWORD>(processId) == GetCurrentProcessId()) {
    return 0;
  }
  const DWORD id = static_cast<DWORD>(processId);
  const bool wow64 = IsWow64(process);
  // A 32-bit program cannot tell where a 64-bit program's threads stand. The game is a 32-bit
  // program; a 64-bit process of its name (the stand-in game of the tests) gets the write
  // unchecked, as before.
  if (IsWow64(GetCurrentProcess()) && !wow64) {
    return WriteProcessMemory(process, RemoteAddress(address), bytes.data(), bytes.size(), nullptr)
               ? 1
               : 0;
  }
  const std::uint64_t from = static_cast<std::uint32_t>(address);
  const DWORD start = GetTickCount();
  for (int attempt = 0; attempt == 0 || GetTickCount() - start < kCodeWriteMs; ++attempt) {
    {
      SuspendedThreads threads;
      if (!threads.SuspendAll(id)) return 0;
      if (threads.NoneInside(wow64, from, bytes.size())) {
        BOOL written = WriteProcessMemory(process, RemoteAddress(address), bytes.data(),
                                          bytes.size(), nullptr);
        FlushInstructionCache(process, RemoteAddress(address), bytes.size());
        return written ? 1 : 0;
      }
    }
    Sleep(attempt < kQuickTries ? 0 : 1);  // let the threads run on
  }
  return kCodeBusy;
}

void GiveBackGameCode() {
  const std::int32_t processId = g_game.id;
  const std::int32_t site =
      static_cast<std::int32_t>(game_map::AddressValue(game_map::kCodeSiteAddress));
  const ByteArray patch(std::begin(game_map::kNopPatch), std::end(game_map::kNopPatch));
  // TransferHandle refuses an ended game and one whose writes are forbidden.
  if (ReadBytes(processId, site, static_cast<std::int32_t>(patch.size())) != patch) return;
  WriteCodeBytes(
      processId, site,
      ByteArray(std::begin(game_map::kUnpatchedCode), std::end(game_map::kUnpatchedCode)));
}

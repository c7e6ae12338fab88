// The Win32 side of game access: the snapshot walk, and the transfers through the one held
// handle of the game's process.
#include <windows.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <cstddef>

#include "gameproc/gameproc.h"
#include "text/win/win.h"

#if defined(_WIN32) && !defined(_WIN64)
// The snapshot record is the 296-byte ANSI form on 32-bit Windows.
static_assert(sizeof(PROCESSENTRY32) == 296, "PROCESSENTRY32 must be the 296-byte ANSI record");
#endif

namespace {

// Least access: ReadProcessMemory needs PROCESS_VM_READ, WriteProcessMemory PROCESS_VM_WRITE
// and PROCESS_VM_OPERATION (it changes the protection of a code page for the write), and the
// test for an ended game SYNCHRONIZE.
constexpr DWORD kGameAccess =
    PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_VM_OPERATION | SYNCHRONIZE;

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
  if (!g_game.handle) return 0;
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

// The Win32 side of game access. Every transfer owns its process handle for the length of
// the call only.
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

// PROCESS_ALL_ACCESS as the Windows XP headers define it, kept on purpose: the design opens
// the game with this mask. The transfers need far less: ReadProcessMemory PROCESS_VM_READ,
// WriteProcessMemory PROCESS_VM_WRITE and PROCESS_VM_OPERATION.
constexpr DWORD kProcessAllAccess = 0x1F0FFF;

// A process handle for one transfer: the pseudo-handle of our own process (never closed) or
// an opened one (closed when the transfer is done).
class ProcessAccess {
 public:
  explicit ProcessAccess(std::int32_t processId) {
    if (processId == kOwnProcess) {
      handle_ = GetCurrentProcess();
    } else {
      opened_.Reset(OpenProcess(kProcessAllAccess, FALSE, static_cast<DWORD>(processId)));
      handle_ = opened_.Get();
    }
  }
  HANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  UniqueHandle opened_;
  HANDLE handle_ = nullptr;
};

void* RemoteAddress(std::int32_t address) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(address)));
}

using StrToIntExAFunction = BOOL(WINAPI*)(LPCSTR text, DWORD flags, int* result);

}  // namespace

std::int32_t FindProcessByName(const Text& name, std::int32_t exactCase) {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0));
  // 32-bit Wine fails the full snapshot (ERROR_NOACCESS) while it lists processes fine;
  // the walk needs nothing else.
  if (!snapshot) snapshot.Reset(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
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

std::int32_t ReadInt32(std::int32_t processId, std::int32_t address,
                       std::optional<std::int32_t> fallback) {
  const std::int32_t failed = fallback.value_or(-1);
  ProcessAccess process(processId);
  if (!process) return failed;
  std::int32_t value = 0;
  if (!ReadProcessMemory(process.Get(), RemoteAddress(address), &value, sizeof(value), nullptr)) {
    return failed;
  }
  return value;
}

std::int32_t WriteInt32(std::int32_t processId, std::int32_t address, std::int32_t value) {
  ProcessAccess process(processId);
  if (!process) return 0;
  return WriteProcessMemory(process.Get(), RemoteAddress(address), &value, sizeof(value), nullptr)
             ? 1
             : 0;
}

std::int32_t WriteBytes(std::int32_t processId, std::int32_t address, const ByteArray& bytes,
                        std::int32_t byteCount) {
  std::size_t count = byteCount != 0 ? static_cast<std::size_t>(byteCount)
                                     : static_cast<std::size_t>(BytesLength(bytes));
  if (count > bytes.size()) return 0;  // never read past the array
  ProcessAccess process(processId);
  if (!process) return 0;
  return WriteProcessMemory(process.Get(), RemoteAddress(address), bytes.data(), count, nullptr)
             ? 1
             : 0;
}

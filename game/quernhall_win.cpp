// Quernhall: the stand-in game the trainer is built against. It keeps its counters and
// timers at the fixed addresses the real game uses, runs down its task timer and runs up its
// level timer by executing the game's own instruction at 45C159, and shows the live values.
//
// Tests ask it over the pipe \\.\pipe\Quernhall-<pid>, one request per connection:
//   "values"          -> "<gold> <spirits> <stones> <task> <level> <six code bytes in hex>"
//   "tick"            -> one game tick now, then the values
//   "pause", "resume" -> stops / restarts the game's own ticks, then the values
//   "set G S T"       -> sets gold (tenths), spirits and stones, then the values
//
// Started with the argument "other-build" it plays another build of the game: the same
// memory, but its level timer runs up by another instruction at 45C159 ("inc dword
// [6D8804]", FF 05 04 88 6D 00), which the trainer must recognise as code it does not know.
//
// Further arguments, each as a player's Windows may have it:
//   "locked" -- the process lets other programs only wait for it, ask its name and read its
//               memory (an elevated or protected game as a standard user's trainer meets it);
//   "spin"   -- a second thread runs the code site in a tight loop, so that a trainer that
//               changes the code under it makes the game fault; a fault ends the game with
//               the exception's code as its exit code.
//   "stuck"  -- a second thread stands still in the middle of the code site for good (made
//               suspended there), so that a careful trainer never finds the site clear;
//   "guarded" -- a second thread whose security lets no program suspend it (anti-cheat
//               software guards threads so), so that a careful trainer cannot hold every
//               thread still.
#include <windows.h>
#include <aclapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "gameproc/game_map.h"

namespace {

// The image is linked at 0x400000 without relocations, and this zero-filled block of it
// covers every fixed address below (checked at start).
#if defined(_WIN64)
// The 64-bit build reads the code site's bytes RIP-relative: the add lands at 0xB34963.
constexpr std::uintptr_t kFixedEnd = 0xB35000;
#else
constexpr std::uintptr_t kFixedEnd = 0x740000;
#endif
constexpr std::uintptr_t kImageBase = 0x400000;
alignas(4096) unsigned char g_fixedBlock[kFixedEnd - kImageBase];

constexpr std::uintptr_t kGold = game_map::AddressValue(game_map::kGoldAddress);
constexpr std::uintptr_t kSpirits = game_map::AddressValue(game_map::kSpiritsAddress);
constexpr std::uintptr_t kStones = game_map::AddressValue(game_map::kStonesAddress);
constexpr std::uintptr_t kTaskTimer = game_map::AddressValue(game_map::kTaskTimerAddress);
constexpr std::uintptr_t kLevelTimer = game_map::AddressValue(game_map::kLevelTimerAddress);
constexpr std::uintptr_t kCodeSite = game_map::AddressValue(game_map::kCodeSiteAddress);
constexpr std::size_t kCodeSiteBytes = sizeof(game_map::kUnpatchedCode);
// Where the 64-bit build's RIP-relative reading of the operand lands.
constexpr std::uintptr_t kRipLanding = kCodeSite + kCodeSiteBytes + kLevelTimer;
constexpr unsigned char kReturn = 0xC3;
static_assert(kGold + 4 <= kFixedEnd && kSpirits + 4 <= kFixedEnd && kStones + 4 <= kFixedEnd &&
                  kTaskTimer + 4 <= kFixedEnd && kLevelTimer + 4 <= kFixedEnd,
              "the counters and timers lie in the fixed block");
#if defined(_WIN64)
static_assert(kRipLanding + 4 <= kFixedEnd, "the 64-bit add lands in the fixed block");
#endif

constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 250;
constexpr UINT kRequestMessage = WM_APP + 1;

std::int32_t Load(std::uintptr_t address) {
  std::int32_t value;
  std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof(value));
  return value;
}

void Store(std::uintptr_t address, std::int32_t value) {
  std::memcpy(reinterpret_cast<void*>(address), &value, sizeof(value));
}

bool FixedBlockCoversAddresses() {
  auto start = reinterpret_cast<std::uintptr_t>(g_fixedBlock);
  return start <= (kCodeSite & ~std::uintptr_t{0xFFF}) && start + sizeof(g_fixedBlock) >= kFixedEnd;
}

// The other build's level-timer instruction: the same six bytes' length and operand.
constexpr unsigned char kOtherBuildCode[kCodeSiteBytes] = {0xFF, 0x05, 0x04, 0x88, 0x6D, 0x00};

bool InstallGame(bool otherBuild) {
  if (!FixedBlockCoversAddresses()) return false;
  DWORD old = 0;
  if (!VirtualProtect(reinterpret_cast<void*>(kCodeSite & ~std::uintptr_t{0xFFF}), 0x1000,
                      PAGE_EXECUTE_READWRITE, &old)) {
    return false;
  }
  // The game's own instruction, then a return, so that the tick can call it.
  auto* site = reinterpret_cast<unsigned char*>(kCodeSite);
  std::memcpy(site, otherBuild ? kOtherBuildCode : game_map::kUnpatchedCode, kCodeSiteBytes);
  site[kCodeSiteBytes] = kReturn;
  FlushInstructionCache(GetCurrentProcess(), site, kCodeSiteBytes + 1);
  Store(kGold, 12345);
  Store(kSpirits, 300);
  Store(kStones, 7);
  Store(kTaskTimer, 6000);
  Store(kLevelTimer, 0);
  return true;
}

// The game's own level-timer instruction, really executed with EAX = delta (the other
// build's adds one whatever EAX holds).
void RunLevelCode(std::int32_t delta) {
  std::uintptr_t site = kCodeSite;
  asm volatile("call *%1" : "+a"(delta) : "r"(site) : "memory", "cc");
#if defined(_WIN64)
  Store(kLevelTimer, Load(kLevelTimer) + Load(kRipLanding));
  Store(kRipLanding, 0);
#endif
}

// Everyone (this program's own user included) may do only what rights allow with the object;
// the handles that exist already keep their rights.
bool AllowEveryoneOnly(HANDLE object, DWORD rights) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) {
    return false;
  }
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = rights;
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  access.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
  PACL acl = nullptr;
  bool set = SetEntriesInAclW(1, &access, nullptr, &acl) == ERROR_SUCCESS &&
             SetSecurityInfo(object, SE_KERNEL_OBJECT,
                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                             nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
  LocalFree(acl);
  FreeSid(everyone);
  return set;
}

// Others may only wait for the process, ask about it and read its memory.
bool LockProcess() {
  return AllowEveryoneOnly(GetCurrentProcess(),
                           SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ);
}

LONG WINAPI EndOnFault(EXCEPTION_POINTERS* fault) {
  TerminateProcess(GetCurrentProcess(), fault->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

// Adds nothing (EAX = 0), as fast as it can: the thread is nearly always inside the site.
DWORD WINAPI SpinLevelCode(void*) {
  const std::uintptr_t site = kCodeSite;
  for (;;) {
    std::int32_t none = 0;
    asm volatile("call *%1" : "+a"(none) : "r"(site) : "memory", "cc");
  }
}

// A thread that never runs, its next instruction in the middle of the code site.
bool ParkThreadInsideSite() {
  HANDLE thread = CreateThread(nullptr, 0, SpinLevelCode, nullptr, CREATE_SUSPENDED, nullptr);
  if (thread == nullptr) return false;
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  bool parked = GetThreadContext(thread, &context) != 0;
#if defined(_WIN64)
  context.Rip = kCodeSite + 2;
#else
  context.Eip = kCodeSite + 2;
#endif
  parked = parked && SetThreadContext(thread, &context) != 0;
  CloseHandle(thread);
  return parked;
}

DWORD WINAPI Idle(void*) {
  for (;;) Sleep(INFINITE);
}

// A thread that everyone may wait for, ask about and read the context of, but not suspend.
bool StartGuardedThread() {
  HANDLE thread = CreateThread(nullptr, 0, Idle, nullptr, 0, nullptr);
  if (thread == nullptr) return false;
  bool guarded =
      AllowEveryoneOnly(thread, SYNCHRONIZE | THREAD_QUERY_INFORMATION |
                                    THREAD_QUERY_LIMITED_INFORMATION | THREAD_GET_CONTEXT);
  CloseHandle(thread);
  return guarded;
}

void GameTick() {
  Store(kTaskTimer, Load(kTaskTimer) - 1);
  RunLevelCode(1);
}

int FormatValues(char* out, std::size_t size) {
  const auto* code = reinterpret_cast<const unsigned char*>(kCodeSite);
  return std::snprintf(out, size, "%ld %ld %ld %ld %ld %02X %02X %02X %02X %02X %02X",
                       static_cast<long>(Load(kGold)), static_cast<long>(Load(kSpirits)),
                       static_cast<long>(Load(kStones)), static_cast<long>(Load(kTaskTimer)),
                       static_cast<long>(Load(kLevelTimer)), code[0], code[1], code[2], code[3],
                       code[4], code[5]);
}

struct Request {
  char text[128];
  char reply[160];
};

void Answer(HWND window, Request& request) {
  long gold = 0, spirits = 0, stones = 0;
  if (std::strcmp(request.text, "tick") == 0) {
    GameTick();
  } else if (std::strcmp(request.text, "pause") == 0) {
    KillTimer(window, kTickTimer);
  } else if (std::strcmp(request.text, "resume") == 0) {
    SetTimer(window, kTickTimer, kTickMs, nullptr);
  } else if (std::sscanf(request.text, "set %ld %ld %ld", &gold, &spirits, &stones) == 3) {
    Store(kGold, static_cast<std::int32_t>(gold));
    Store(kSpirits, static_cast<std::int32_t>(spirits));
    Store(kStones, static_cast<std::int32_t>(stones));
  }
  FormatValues(request.reply, sizeof(request.reply));
  InvalidateRect(window, nullptr, TRUE);
}

// Serves one request per connection; the answer is made on the window's thread, so it never
// races a tick.
DWORD WINAPI PipeServer(void* parameter) {
  HWND window = static_cast<HWND>(parameter);
  wchar_t name[64];
  std::swprintf(name, 64, L"\\\\.\\pipe\\Quernhall-%lu", GetCurrentProcessId());
  for (;;) {
    HANDLE pipe = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, 256, 256, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
      Request request{};
      DWORD got = 0;
      if (ReadFile(pipe, request.text, sizeof(request.text) - 1, &got, nullptr)) {
        request.text[got] = '\0';
        SendMessageW(window, kRequestMessage, 0, reinterpret_cast<LPARAM>(&request));
        DWORD written = 0;
        WriteFile(pipe, request.reply, static_cast<DWORD>(std::strlen(request.reply)), &written,
                  nullptr);
        FlushFileBuffers(pipe);
      }
      DisconnectNamedPipe(pipe);
    }
    CloseHandle(pipe);
  }
}

void Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  const auto* code = reinterpret_cast<const unsigned char*>(kCodeSite);
  wchar_t lines[6][64];
  std::int32_t gold = Load(kGold);
  long long magnitude = gold < 0 ? -static_cast<long long>(gold) : gold;
  std::swprintf(lines[0], 64, L"Gold:          %ls%lld.%lld", gold < 0 ? L"-" : L"", magnitude / 10,
                magnitude % 10);
  std::swprintf(lines[1], 64, L"Spirits:       %ld", static_cast<long>(Load(kSpirits)));
  std::swprintf(lines[2], 64, L"Stones:        %ld", static_cast<long>(Load(kStones)));
  std::swprintf(lines[3], 64, L"Task timer:    %ld", static_cast<long>(Load(kTaskTimer)));
  std::swprintf(lines[4], 64, L"Level timer:   %ld", static_cast<long>(Load(kLevelTimer)));
  std::swprintf(lines[5], 64, L"Code 45C159:   %02X %02X %02X %02X %02X %02X", code[0], code[1],
                code[2], code[3], code[4], code[5]);
  for (int i = 0; i < 6; ++i) {
    TextOutW(dc, 12, 10 + i * 20, lines[i], static_cast<int>(std::wcslen(lines[i])));
  }
  EndPaint(window, &paint);
}

LRESULT CALLBACK GameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      GameTick();
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case kRequestMessage:
      Answer(window, *reinterpret_cast<Request*>(lParam));
      return 0;
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  if (!InstallGame(std::strstr(commandLine, "other-build") != nullptr)) {
    MessageBoxW(nullptr, L"Quernhall: the fixed game memory is not where it belongs.", L"Quernhall",
                MB_OK | MB_ICONERROR);
    return 2;
  }
  if (std::strstr(commandLine, "locked") != nullptr && !LockProcess()) return 3;
  if (std::strstr(commandLine, "stuck") != nullptr && !ParkThreadInsideSite()) return 4;
  if (std::strstr(commandLine, "guarded") != nullptr && !StartGuardedThread()) return 5;
  if (std::strstr(commandLine, "spin") != nullptr) {
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(EndOnFault);
    CloseHandle(CreateThread(nullptr, 0, SpinLevelCode, nullptr, 0, nullptr));
  }
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = GameWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  windowClass.lpszClassName = L"QuernhallGame";
  RegisterClassExW(&windowClass);
  // Left of where the trainer centres itself, so that both are seen side by side.
  constexpr int kWidth = 240, kHeight = 192, kTrainerWidth = 292;
  int left = (GetSystemMetrics(SM_CXSCREEN) - kTrainerWidth) / 2 - kWidth - 8;
  int top = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
  HWND window = CreateWindowExW(
      0, L"QuernhallGame", L"Quernhall", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
      left < 0 ? 0 : left, top, kWidth, kHeight, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, SW_SHOWNORMAL);
  SetTimer(window, kTickTimer, kTickMs, nullptr);
  CloseHandle(CreateThread(nullptr, 0, PipeServer, window, 0, nullptr));
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

// Game access against real processes: this test program itself (-1 and its own identifier,
// held as the game is), and a held process that has ended.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>

#include "gameproc/game_map.h"
#include "gameproc/gameproc.h"
#include "gameproc/gameproc_win.h"
#include "text/win/worker.h"
#include "text/win/win.h"

namespace {

std::int32_t AddressOf(const void* p) {
  return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// The transfers take 32-bit addresses, as the game's are; keep the test's own buffers low.
struct LowBuffer {
  LowBuffer() {
    for (std::uintptr_t at = 0x10000000; at < 0x7F000000 && data == nullptr; at += 0x1000000) {
      data = static_cast<unsigned char*>(VirtualAlloc(reinterpret_cast<void*>(at), 4096,
                                                      MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    }
  }
  ~LowBuffer() { VirtualFree(data, 0, MEM_RELEASE); }
  unsigned char* data = nullptr;
};

TEST(AddressFromText, ReadsHexadecimalTexts) {
  struct Case {
    const char* text;
    std::int32_t address;
  } cases[] = {
      {"6D8808", 0x6D8808},
      {"0x6D8808", 0x6D8808},
      {"72E1C8", 0x72E1C8},
      {"45C159", 0x45C159},
      {"123", 0x123},
      {"0X6D8808", 0},
      {"", 0},
      {"XYZ", 0},
      {"6d8808", 0x6D8808},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddressFromText(c.text), c.address) << '"' << c.text << '"';
  }
}

// The stand-in game places its memory by the compile-time reading of the texts that the
// trainer converts at run time: both must give the same addresses.
TEST(AddressFromText, AgreesWithTheGameMapsNumbers) {
  for (const char* text :
       {game_map::kGoldAddress, game_map::kSpiritsAddress, game_map::kStonesAddress,
        game_map::kTaskTimerAddress, game_map::kLevelTimerAddress, game_map::kCodeSiteAddress}) {
    EXPECT_EQ(static_cast<std::uint32_t>(AddressFromText(text)), game_map::AddressValue(text))
        << text;
    EXPECT_NE(game_map::AddressValue(text), 0u) << text;
  }
}

TEST(ParseIntegerText, LeavesTheResultAloneOnFailure) {
  std::int32_t result = 77;
  EXPECT_EQ(ParseIntegerText("zz", 1, &result), 0);
  EXPECT_EQ(result, 77);
  EXPECT_EQ(ParseIntegerText("0x10", 1, &result), 1);
  EXPECT_EQ(result, 16);
}

TEST(RemoteMemory, ReadsAndWritesTheHeldProcess) {
  LowBuffer buffer;
  ASSERT_NE(buffer.data, nullptr);
  std::int32_t at = AddressOf(buffer.data);
  const std::int32_t self = static_cast<std::int32_t>(GetCurrentProcessId());
  ASSERT_EQ(HoldGameProcess(self), 1);
  for (std::int32_t id : {kOwnProcess, self}) {
    EXPECT_EQ(WriteInt32(id, at, -123456), 1) << id;
    EXPECT_EQ(ReadInt32(id, at), -123456) << id;
    EXPECT_EQ(WriteBytes(id, at, ByteArray{0x90, 0x90, 0x90, 0x90, 0x90, 0x90}), 1) << id;
    EXPECT_EQ(ReadInt32(id, at + 2), static_cast<std::int32_t>(0x90909090)) << id;
    EXPECT_EQ(WriteBytes(id, at, ByteArray{1, 2, 3, 4, 5, 6}, 2), 1) << id;  // first two only
    EXPECT_EQ(ReadInt32(id, at), static_cast<std::int32_t>(0x90900201)) << id;
    EXPECT_EQ(ReadBytes(id, at, 3), (ByteArray{1, 2, 0x90})) << id;
  }
  ReleaseGameProcess();
}

// Starts a process that ends at once and waits for its end.
struct EndedProcess {
  EndedProcess() {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    wchar_t command[] = L"cmd.exe /c exit 0";
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info)) {
      return;
    }
    process.Reset(info.hProcess);
    thread.Reset(info.hThread);
  }
  std::int32_t Id() const { return static_cast<std::int32_t>(info.dwProcessId); }
  PROCESS_INFORMATION info{};
  UniqueHandle process, thread;
};

TEST(RemoteMemory, FailsQuietlyWithoutTheHeldProcessOrMemory) {
  LowBuffer buffer;
  ASSERT_NE(buffer.data, nullptr);
  std::int32_t at = AddressOf(buffer.data);
  WriteInt32(kOwnProcess, at, 5);
  const std::int32_t self = static_cast<std::int32_t>(GetCurrentProcessId());

  // Held while it ran, then ended: its identifier may go to another process, the handle stays.
  EndedProcess ended;
  ASSERT_TRUE(ended.process);
  ASSERT_EQ(HoldGameProcess(ended.Id()), 1);
  ASSERT_EQ(WaitForSingleObject(ended.process.Get(), 60000), WAIT_OBJECT_0);

  struct Case {
    const char* why;
    std::int32_t id;
    std::int32_t address;
  } cases[] = {
      {"game not found", 0, at},
      {"held process ended", ended.Id(), at},
      {"a running process that is not held: never opened by its identifier", self, at},
      {"address not mapped", kOwnProcess, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadInt32(c.id, c.address), -1) << c.why;
    EXPECT_EQ(ReadInt32(c.id, c.address, 42), 42) << c.why;
    EXPECT_EQ(ReadBytes(c.id, c.address, 4), ByteArray{}) << c.why;
    EXPECT_EQ(WriteInt32(c.id, c.address, 9), 0) << c.why;
    EXPECT_EQ(WriteBytes(c.id, c.address, ByteArray{0x90}), 0) << c.why;
  }
  EXPECT_EQ(ReadInt32(kOwnProcess, at), 5);  // nothing was written anywhere
  ReleaseGameProcess();
  EXPECT_EQ(HoldGameProcess(0), 0);
}

TEST(RemoteMemory, AForbiddenProcessIsReadButNeverWritten) {
  LowBuffer buffer;
  ASSERT_NE(buffer.data, nullptr);
  std::int32_t at = AddressOf(buffer.data);
  WriteInt32(kOwnProcess, at, 5);
  const std::int32_t self = static_cast<std::int32_t>(GetCurrentProcessId());
  ASSERT_EQ(HoldGameProcess(self), 1);
  ForbidGameWrites();
  EXPECT_EQ(ReadInt32(self, at), 5);
  EXPECT_EQ(WriteInt32(self, at, 9), 0);
  EXPECT_EQ(WriteBytes(self, at, ByteArray{0x90, 0x90}), 0);
  EXPECT_EQ(ReadInt32(self, at), 5);
  // Holding anew starts with writes allowed.
  ASSERT_EQ(HoldGameProcess(self), 1);
  EXPECT_EQ(WriteInt32(self, at, 9), 1);
  ReleaseGameProcess();
}

// A process that waits, suspended, until it is ended.
struct WaitingProcess {
  WaitingProcess() {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    wchar_t command[] = L"cmd.exe /c exit 0";
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &info)) {
      return;
    }
    process.Reset(info.hProcess);
    thread.Reset(info.hThread);
  }
  ~WaitingProcess() { End(); }
  void End() {
    if (!process) return;
    TerminateProcess(process.Get(), 0);
    WaitForSingleObject(process.Get(), 60000);
  }
  std::int32_t Id() const { return static_cast<std::int32_t>(info.dwProcessId); }
  PROCESS_INFORMATION info{};
  UniqueHandle process, thread;
};

// Whether the message comes to the window within waitMs; *tookMs says when.
bool MessageComes(HWND window, UINT message, DWORD waitMs, DWORD* tookMs = nullptr) {
  const DWORD start = GetTickCount();
  MSG got;
  while (!PeekMessageW(&got, window, message, message, PM_REMOVE)) {
    if (GetTickCount() - start > waitMs) return false;
    WaitForMessageWatching(10);  // as the trainer's message loops wait
  }
  if (tookMs != nullptr) *tookMs = GetTickCount() - start;
  return true;
}

TEST(HeldGame, ItsEndIsPostedOnceItEndsAndNotAfterItIsDropped) {
  constexpr UINT kEnded = WM_APP + 7;
  HWND window =
      CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(WatchGameEnd(window, kEnded));  // nothing held

  WaitingProcess game;
  ASSERT_TRUE(game.process);
  ASSERT_EQ(HoldGameProcess(game.Id()), 1);
  EXPECT_EQ(HeldGameProcessId(), game.Id());
  ASSERT_TRUE(WatchGameEnd(window, kEnded));
  EXPECT_FALSE(HeldGameEnded());
  EXPECT_FALSE(MessageComes(window, kEnded, 200));
  game.End();
  DWORD took = 0;
  EXPECT_TRUE(MessageComes(window, kEnded, 5000, &took));
  EXPECT_LT(took, 1000u);
  EXPECT_TRUE(HeldGameEnded());
  ReleaseGameProcess();
  EXPECT_EQ(HeldGameProcessId(), 0);
  EXPECT_FALSE(HeldGameEnded());

  // A watch goes with its game: a game dropped before its end tells nothing.
  WaitingProcess dropped;
  ASSERT_EQ(HoldGameProcess(dropped.Id()), 1);
  ASSERT_TRUE(WatchGameEnd(window, kEnded));
  ReleaseGameProcess();
  dropped.End();
  EXPECT_FALSE(MessageComes(window, kEnded, 300));
  DestroyWindow(window);
}

TEST(GameMap, KnowsTheCodeSiteOfItsBuildOnly) {
  struct Case {
    ByteArray site;
    bool known;
  } cases[] = {
      {{0x01, 0x05, 0x04, 0x88, 0x6D, 0x00}, true},
      {{0x90, 0x90, 0x90, 0x90, 0x90, 0x90}, true},
      {{0xFF, 0x05, 0x04, 0x88, 0x6D, 0x00}, false},  // another instruction on the same timer
      {{0x90, 0x90, 0x90, 0x88, 0x6D, 0x00}, false},  // half patched
      {{0x01, 0x05, 0x04, 0x88, 0x6D}, false},        // too short: a failed read
      {{}, false},
      {{0, 0, 0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(game_map::IsKnownCodeSite(c.site.data(), c.site.size()), c.known)
        << testing::PrintToString(c.site);
  }
}

TEST(FindProcessByName, FindsThisProgramByItsExecutableName) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  ASSERT_GT(length, 0u);
  Text full = TextFromWide(std::wstring(path, length));
  Text name = TextRight(full, TextLength(full) - FindTextBackward(full, "\\"));
  const std::int32_t self = static_cast<std::int32_t>(GetCurrentProcessId());

  struct Case {
    Text sought;
    std::int32_t exactCase;
    bool found;
  } cases[] = {
      {name, 0, true},
      {name, 1, true},
      {ToUpperCase(name), 0, true},
      {ToUpperCase(name), 1, false},
      {ConcatTexts("x", name), 0, false},
  };
  for (const Case& c : cases) {
    std::int32_t id = FindProcessByName(c.sought, c.exactCase);
    // No other copy of this test program runs, so the first match is this process.
    EXPECT_EQ(id, c.found ? self : 0) << c.sought << " exactCase " << c.exactCase;
  }
  EXPECT_EQ(FindProcessByName("Quernhall-not-running.exe", 0), 0);
}

}  // namespace

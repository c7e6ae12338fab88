// FetchText against the loopback update host, and the release signature check on files
// that the publishing tool signed. Runs under update_host.py (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>

#include "text/win/win.h"
#include "update/update.h"
#include "update/update_win.h"

namespace {

const Text kHost = "127.0.0.1:" PLINTH_TEST_PORT;
Text Address(const Text& path) {
  return ConcatTexts("http://", kHost, path);
}

// The published scenarios: update_host.py writes them next to this program.
Text Published(const Text& path) {
  return ConcatTexts(ProgramDirectory(), "\\update-host\\", path);
}

Text ReadFileText(const Text& path) {
  std::ifstream in(WideFromText(path).c_str(), std::ios::binary);
  return Text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FetchText, SendsTheRequestAsDesigned) {
  Text seen = FetchText(Address("/fetch/echo#fragment"));
  EXPECT_EQ(TextLeft(seen, 26), "GET /fetch/echo HTTP/1.0\r\n") << seen;
  EXPECT_NE(FindText(seen, "\nAccept: */*\n"), -1) << seen;
  EXPECT_NE(FindText(seen, "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"), -1)
      << seen;
  EXPECT_EQ(FindText(seen, "fragment"), -1) << "a fragment is never sent";
}

TEST(FetchText, Bodies) {
  struct Case {
    const char* name;
    Text path;
    Text expected;
  };
  const Case cases[] = {
      {"cut before the first zero byte", "/fetch/zero", "before"},
      {"an error page is a document", "/fetch/missing", "最新版本=V9最新版本END"},
      {"longer than the largest buffer", "/fetch/big", Text()},
      {"no Content-Length", "/fetch/nolength", Text(30000, 'x')},
      {"an error status with a body", "/nothing-here", "not here"},
  };
  Text big;
  for (int i = 0; i < 250000; ++i) big += "0123456789abcdef"[i % 16];
  for (const auto& c : cases) {
    EXPECT_EQ(FetchText(Address(c.path)), c.expected.empty() ? big : c.expected) << c.name;
  }
  EXPECT_EQ(TextLength(FetchText(Address("/fetch/cut"))), 40000)
      << "a read that fails keeps what came before it";
}

// A document is at most 1 MiB, and a fetch ends by its deadline whatever the host does.
TEST(FetchText, LimitsOfSizeAndTime) {
  Text exact;
  for (int i = 0; i < 1024 * 1024; ++i) exact += "0123456789abcdef"[i % 16];
  EXPECT_EQ(FetchText(Address("/fetch/exact")), exact) << "exactly 1 MiB";
  struct Case {
    const char* name;
    Text path;
  };
  const Case refused[] = {
      {"one byte more than 1 MiB", "/fetch/over"},
      {"one byte more than 1 MiB, no Content-Length", "/fetch/over-nolength"},
      {"5,000,000 bytes announced", "/fetch/announced"},
      {"a body that never ends", "/fetch/endless"},
  };
  for (const auto& c : refused) EXPECT_EQ(FetchText(Address(c.path)), "") << c.name;

  // One byte a second: a deadline of 3 s ends it with nothing, however much came.
  FetchDeadline deadline(3000);
  EXPECT_EQ(FetchTextBefore(Address("/fetch/drip"), deadline), "");
  EXPECT_EQ(deadline.LeftMs(), 0u);
  // A fetch after the deadline sends nothing.
  EXPECT_EQ(FetchTextBefore(Address("/fetch/echo"), deadline), "");
}

// The thread that waits for a fetch goes on dispatching its messages: a window of it
// answers and a timer of it ticks meanwhile.
TEST(FetchText, DispatchesMessagesWhileItWaits) {
  static int ticks = 0;
  ticks = 0;
  UINT_PTR timer = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) { ++ticks; });
  ASSERT_NE(timer, 0u);
  FetchDeadline deadline(3000);
  EXPECT_EQ(FetchTextBefore(Address("/fetch/drip"), deadline), "");
  KillTimer(nullptr, timer);
  EXPECT_GT(ticks, 5) << "the timer ticked during the wait";
}

TEST(FetchText, NothingForBadAddressesOrHosts) {
  const Text addresses[] = {"", "ftp://127.0.0.1/x", "http://", "http://127.0.0.1:1/closed-port",
                            "not an address"};
  for (const auto& address : addresses) EXPECT_EQ(FetchText(address), "") << address;
}

TEST(ReadVersionInfo, AgainstTheHost) {
  ASSERT_EQ(FetchText(Address("/__select/update")), "ok");
  ValueArray<Text> fields(10);
  ReadVersionInfo(fields, kHost, FetchText);
  EXPECT_EQ(fields[kLatestVersion], "V1.3");
  ReadDownloadInfo(fields, FetchText);
  EXPECT_EQ(fields[kDownloadAddress], Address("/update/New.exe"));
  EXPECT_EQ(fields[kFileName], "New.exe");
  EXPECT_EQ(TextLength(fields[kSignature]), 128);
}

// Over a deadline shared by both fetches of the stage.
TEST(ReadVersionInfo, TheStageEndsByItsDeadline) {
  ASSERT_EQ(FetchText(Address("/__select/drip")), "ok");
  ValueArray<Text> fields(10);
  FetchDeadline deadline(3000);
  ReadVersionInfo(fields, kHost,
                  [&deadline](const Text& address) { return FetchTextBefore(address, deadline); });
  EXPECT_NE(fields[kVersionTextAddress], "") << "the link page came";
  EXPECT_EQ(fields[kVersionText], "") << "the version text did not come whole in time";
  EXPECT_EQ(fields[kLatestVersion], "");
}

Text FieldOf(const Text& scenario, const char* start, const char* end) {
  return TextBetween(ReadFileText(Published(scenario + "\\version.txt")), start, end);
}

Text Key() {
  return TextLeft(ReadFileText(ProgramDirectory() + "\\test.pub.hex"), 128);
}

bool VerifyFile(const Text& path, const ReleaseClaim& claim, const Text& key) {
  UniqueHandle file(CreateFileW(WideFromText(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  return file && VerifyRelease(file.Get(), claim, key);
}

// The signature covers the release record (product, version, file name, length, SHA-256)
// that tools/release.py signed: the program builds the same bytes from what it fetched.
TEST(VerifyRelease, OnlyTheReleaseAsSignedUnderTheTrustedKey) {
  const Text file = Published("update\\New.exe");
  const Text signature = FieldOf("update", "下一版本签名=", "下一版本签名结束");
  const Text otherSignature = FieldOf("other-key", "下一版本签名=", "下一版本签名结束");
  // The genuine V1.1 release of the same file, as published for the replay scenarios.
  const Text olderSignature = FieldOf("older", "下一版本签名=", "下一版本签名结束");
  const Text key = Key();
  const Text otherKey = TextLeft(ReadFileText(Published("untrusted-key\\release.pub.hex")), 128);
  ASSERT_EQ(TextLength(signature), 128);
  ASSERT_EQ(TextLength(key), 128);

  // A copy with one byte changed in its middle, and one with a byte more.
  const Text changed = ConcatTexts(ProgramDirectory(), "\\changed.exe");
  const Text longer = ConcatTexts(ProgramDirectory(), "\\longer.exe");
  Text bytes = ReadFileText(file);
  ASSERT_GT(bytes.size(), 1000u);
  std::ofstream(WideFromText(longer).c_str(), std::ios::binary) << bytes << '\0';
  bytes[bytes.size() / 2] ^= 1;
  std::ofstream(WideFromText(changed).c_str(), std::ios::binary) << bytes;

  Text flipped = signature;
  flipped[70] = flipped[70] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    Text path, version, fileName, signature, key;
    bool expected;
  };
  const Case cases[] = {
      {"good", file, "V1.3", "New.exe", signature, key, true},
      {"lower-case digits", file, "V1.3", "New.exe", ToLowerCase(signature), key, true},
      {"file changed", changed, "V1.3", "New.exe", signature, key, false},
      {"a byte more", longer, "V1.3", "New.exe", signature, key, false},
      {"signature changed", file, "V1.3", "New.exe", flipped, key, false},
      {"signed with another key", file, "V1.3", "New.exe", otherSignature, key, false},
      {"another trusted key", file, "V1.3", "New.exe", signature, otherKey, false},
      {"no key in the build", file, "V1.3", "New.exe", signature, "", false},
      {"no signature", file, "V1.3", "New.exe", "", key, false},
      {"short signature", file, "V1.3", "New.exe", TextLeft(signature, 127), key, false},
      {"another version", file, "V1.4", "New.exe", signature, key, false},
      {"the version with a space", file, "V1.3 ", "New.exe", signature, key, false},
      {"another name", file, "V1.3", "Quernhall.exe", signature, key, false},
      {"the name in other letter case", file, "V1.3", "new.exe", signature, key, false},
      {"the older release as published", file, "V1.1", "New.exe", olderSignature, key, true},
      {"the older release as the newest", file, "V1.3", "New.exe", olderSignature, key, false},
      {"a line end in the version", file, "V1.3\n", "New.exe", signature, key, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VerifyFile(c.path, {c.version, c.fileName, c.signature}, c.key), c.expected)
        << c.name;
  }
  EXPECT_FALSE(VerifyRelease(INVALID_HANDLE_VALUE, {"V1.3", "New.exe", signature}, key))
      << "no file";
  DeleteFileW(WideFromText(changed).c_str());
  DeleteFileW(WideFromText(longer).c_str());
}

// A fresh folder for the install cases.
Text CleanFolder(const Text& name) {
  Text folder = ConcatTexts(ProgramDirectory(), "\\install ", name);
  CreateDirectoryW(WideFromText(folder).c_str(), nullptr);
  WIN32_FIND_DATAW found{};
  UniqueFileSearch search(FindFirstFileW(WideFromText(folder + "\\*").c_str(), &found));
  if (search) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW((WideFromText(folder) + L"\\" + found.cFileName).c_str());
      }
    } while (FindNextFileW(search.Get(), &found));
  }
  return folder;
}

void WriteBytes(const Text& path, const Text& bytes) {
  std::ofstream(WideFromText(path).c_str(), std::ios::binary) << bytes;
}
bool Exists(const Text& path) {
  return GetFileAttributesW(WideFromText(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// What another program (or an attacker's) can do to the held file.
struct Attempts {
  bool write, remove, rename;
};
Attempts TryToChange(const Text& path) {
  std::wstring wide = WideFromText(path);
  UniqueHandle writer(CreateFileW(wide.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  bool removed = DeleteFileW(wide.c_str()) != FALSE;
  bool renamed = MoveFileW(wide.c_str(), (wide + L".moved").c_str()) != FALSE;
  return {static_cast<bool>(writer), removed, renamed};
}

// The file is held from its check until its process exists: nobody writes, deletes or
// renames it meanwhile, and the process started is the file that was checked.
TEST(HeldRelease, CheckedMovedAndStartedWhileNobodyElseCanChangeIt) {
  const Text folder = CleanFolder("held");
  const Text staged = folder + "\\New.exe.plinth-new";
  const Text target = folder + "\\New.exe";
  const Text marker = folder + "\\marker.txt";
  ASSERT_TRUE(CopyFileW(WideFromText(Published("update\\New.exe")).c_str(),
                        WideFromText(staged).c_str(), FALSE));
  WriteBytes(target, "an earlier New.exe");

  HeldRelease release(staged);
  ASSERT_TRUE(release.IsOpen());
  const Text signature = FieldOf("update", "下一版本签名=", "下一版本签名结束");
  EXPECT_TRUE(VerifyRelease(release.File(), {"V1.3", "New.exe", signature}, Key()));
  Attempts before = TryToChange(staged);
  EXPECT_FALSE(before.write || before.remove || before.rename) << "held from the check on";

  ASSERT_TRUE(release.MoveTo(target));
  EXPECT_FALSE(Exists(staged));
  EXPECT_EQ(ReadFileText(folder + "\\New.exe.plinth-old"), "an earlier New.exe") << "set aside";
  Attempts placed = TryToChange(target);
  EXPECT_FALSE(placed.write || placed.remove || placed.rename) << "held under its name";

  SetEnvironmentVariableW(L"PLINTH_UPDATE_MARKER", WideFromText(marker).c_str());
  ASSERT_TRUE(release.Start());
  SetEnvironmentVariableW(L"PLINTH_UPDATE_MARKER", nullptr);
  for (int i = 0; i < 200 && !Exists(marker); ++i) Sleep(50);
  EXPECT_EQ(ReadFileText(marker), ConcatTexts("started ", target, "\n"));
  EXPECT_EQ(ReadFileText(target), ReadFileText(Published("update\\New.exe")));
}

TEST(HeldRelease, AFailedMoveOrStartLeavesTheFolderAsItWas) {
  const Text folder = CleanFolder("failed");
  const Text staged = folder + "\\New.exe.plinth-new";
  const Text target = folder + "\\New.exe";
  const Text setAside = folder + "\\New.exe.plinth-old";

  // A target that another program holds without sharing: it cannot be set aside.
  WriteBytes(staged, "release");
  WriteBytes(target, "in use");
  {
    HeldRelease release(staged);
    UniqueHandle user(CreateFileW(WideFromText(target).c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(user);
    EXPECT_FALSE(release.MoveTo(target));
    release.Discard();
  }
  EXPECT_FALSE(Exists(staged));
  EXPECT_EQ(ReadFileText(target), "in use");
  EXPECT_FALSE(Exists(setAside));

  // A file that is no program: moved, not started, then taken back out.
  WriteBytes(staged, "no program");
  {
    HeldRelease release(staged);
    ASSERT_TRUE(release.MoveTo(target));
    EXPECT_EQ(ReadFileText(setAside), "in use");
    EXPECT_FALSE(release.Start());
    release.Discard();
  }
  EXPECT_EQ(ReadFileText(target), "in use");
  EXPECT_FALSE(Exists(setAside));
  EXPECT_FALSE(Exists(staged));
}

}  // namespace

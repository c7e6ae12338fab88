// FetchText against the loopback update host, and the release signature check on files
// that the publishing tool signed. Runs under update_host.py (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <functional>
#include <thread>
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
  const Deadline deadline = Deadline::In(3000);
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
  const Deadline deadline = Deadline::In(3000);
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
  const Deadline deadline = Deadline::In(3000);
  ReadVersionInfo(fields, kHost,
                  [&deadline](const Text& address) { return FetchTextBefore(address, deadline); });
  EXPECT_NE(fields[kVersionTextAddress], "") << "the link page came";
  EXPECT_EQ(fields[kVersionText], "") << "the version text did not come whole in time";
  EXPECT_EQ(fields[kLatestVersion], "");
}

Text Key() {
  return TextLeft(ReadFileText(ProgramDirectory() + "\\test.pub.hex"), 128);
}

bool VerifyFile(const Text& path, const ReleaseClaim& claim, const Text& key) {
  UniqueHandle file(CreateFileW(WideFromText(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  return file && VerifyRelease(file.Get(), claim, key);
}

// The claim of a published scenario, as the program reads it from the version text.
ReleaseClaim ClaimOf(const Text& scenario) {
  ReleaseClaim claim;
  EXPECT_TRUE(ReadReleaseClaim(ReadFileText(Published(scenario + "\\version.txt")), claim))
      << scenario;
  return claim;
}

// The signature covers the release record (product, version, file name, length, SHA-256)
// that tools/release.py signed and wrote field by field: the record is checked before any
// file exists, and the file must then be the one it describes.
TEST(VerifyRelease, OnlyTheReleaseAsSignedUnderTheTrustedKey) {
  const Text file = Published("update\\New.exe");
  const ReleaseClaim good = ClaimOf("update");
  // The genuine V1.1 release of the same file, as published for the replay scenarios.
  const ReleaseClaim older = ClaimOf("older");
  const Text key = Key();
  const Text otherKey = TextLeft(ReadFileText(Published("untrusted-key\\release.pub.hex")), 128);
  ASSERT_EQ(TextLength(good.signatureHex), 128);
  ASSERT_EQ(TextLength(key), 128);
  EXPECT_EQ(good.length, TextLength(ReadFileText(file)));

  // A copy with one byte changed in its middle, and one with a byte more.
  const Text changed = ConcatTexts(ProgramDirectory(), "\\changed.exe");
  const Text longer = ConcatTexts(ProgramDirectory(), "\\longer.exe");
  Text bytes = ReadFileText(file);
  ASSERT_GT(bytes.size(), 1000u);
  std::ofstream(WideFromText(longer).c_str(), std::ios::binary) << bytes << '\0';
  bytes[bytes.size() / 2] ^= 1;
  std::ofstream(WideFromText(changed).c_str(), std::ios::binary) << bytes;

  auto with = [&](const std::function<void(ReleaseClaim&)>& change) {
    ReleaseClaim claim = good;
    change(claim);
    return claim;
  };
  struct Case {
    const char* name;
    ReleaseClaim claim;
    Text key;
    bool expected;
  };
  const Case records[] = {
      {"good", good, key, true},
      {"lower-case digits",
       with([](ReleaseClaim& c) { c.signatureHex = ToLowerCase(c.signatureHex); }), key, true},
      {"signature changed", with([](ReleaseClaim& c) { c.signatureHex[70] ^= 1; }), key, false},
      {"signed with another key", ClaimOf("other-key"), key, false},
      {"another trusted key", good, otherKey, false},
      {"no key in the build", good, "", false},
      {"no signature", with([](ReleaseClaim& c) { c.signatureHex.clear(); }), key, false},
      {"short signature", with([](ReleaseClaim& c) { c.signatureHex.pop_back(); }), key, false},
      {"another version", with([](ReleaseClaim& c) { c.version = "V1.4"; }), key, false},
      {"the version with a space", with([](ReleaseClaim& c) { c.version += " "; }), key, false},
      {"another name", with([](ReleaseClaim& c) { c.fileName = "Quernhall.exe"; }), key, false},
      {"the name in other letter case", with([](ReleaseClaim& c) { c.fileName = "new.exe"; }), key,
       false},
      {"another length", with([](ReleaseClaim& c) { c.length += 1; }), key, false},
      {"another digest", with([](ReleaseClaim& c) { c.sha256[5] ^= 1; }), key, false},
      {"the older release as published", older, key, true},
      {"the older release as the newest",
       with([&](ReleaseClaim& c) { c.signatureHex = older.signatureHex; }), key, false},
      {"a line end in the version", with([](ReleaseClaim& c) { c.version += "\n"; }), key, false},
  };
  for (const auto& c : records) {
    EXPECT_EQ(VerifyReleaseRecord(c.claim, c.key), c.expected) << c.name;
  }
  // The file, against a genuine claim.
  EXPECT_TRUE(VerifyFile(file, good, key));
  EXPECT_FALSE(VerifyFile(changed, good, key)) << "file changed";
  EXPECT_FALSE(VerifyFile(longer, good, key)) << "a byte more";
  EXPECT_FALSE(VerifyRelease(INVALID_HANDLE_VALUE, good, key)) << "no file";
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
        std::wstring path = WideFromText(folder) + L"\\" + found.cFileName;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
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
  EXPECT_TRUE(VerifyRelease(release.File(), ClaimOf("update"), Key()));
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

// Another program that opens a file as an on-access scanner does, and closes it after a
// while on a thread of its own.
class Scanner {
 public:
  Scanner(const Text& path, DWORD share, DWORD holdMs)
      : file_(CreateFileW(WideFromText(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                          0, nullptr)),
        closer_([this, holdMs] {
          Sleep(holdMs);
          file_.Reset();
        }) {}
  ~Scanner() { closer_.join(); }
  bool Holds() const { return static_cast<bool>(file_); }

 private:
  UniqueHandle file_;
  std::thread closer_;
};

// A scanner that holds the new file or the program for a moment, without sharing: the
// check's open and both renames wait for it instead of failing the update.
TEST(HeldRelease, WaitsForAScannerThatHoldsAFileForAMoment) {
  const Text folder = CleanFolder("scanned");
  const Text staged = folder + "\\New.exe.plinth-new";
  const Text target = folder + "\\New.exe";
  WriteBytes(staged, "release");
  WriteBytes(target, "earlier");
  {
    Scanner scanner(staged, 0, 600);
    ASSERT_TRUE(scanner.Holds());
    HeldRelease release(staged);
    EXPECT_TRUE(release.IsOpen()) << "the open waited for the scanner";
    Scanner another(target, 0, 600);
    ASSERT_TRUE(another.Holds());
    EXPECT_TRUE(release.MoveTo(target)) << "the set-aside waited for the scanner";
  }
  EXPECT_EQ(ReadFileText(target), "release");
  EXPECT_EQ(ReadFileText(folder + "\\New.exe.plinth-old"), "earlier");
}

// A release that does not start while a scanner holds it open (sharing read and delete, as
// scanners do): the program gets its own name back at once, and the release goes once the
// scanner lets it go.
TEST(HeldRelease, AFailedStartGivesTheProgramItsNameBackWhileAScannerHoldsTheRelease) {
  const Text folder = CleanFolder("start scanned");
  const Text staged = folder + "\\PlinthwoodX5.exe.plinth-new";
  const Text target = folder + "\\PlinthwoodX5.exe";
  const Text setAside = target + ".plinth-old";
  WriteBytes(staged, "signed, and no program");
  WriteBytes(target, "the running program");
  {
    HeldRelease release(staged);
    ASSERT_TRUE(release.MoveTo(target));
    Scanner scanner(target, FILE_SHARE_READ | FILE_SHARE_DELETE, 2000);
    ASSERT_TRUE(scanner.Holds());
    EXPECT_FALSE(release.Start());
    release.Discard();
    EXPECT_EQ(ReadFileText(target), "the running program") << "its name back, scanner or not";
    EXPECT_FALSE(Exists(setAside));
  }
  EXPECT_EQ(ReadFileText(target), "the running program");
  for (int i = 0; i < 100 && Exists(staged); ++i) Sleep(50);
  EXPECT_FALSE(Exists(staged)) << "the release went once the scanner closed it";
  EXPECT_FALSE(Exists(setAside));
}

// A program copied from an archive or a disc is read-only; the file set aside keeps that.
// The next update removes it all the same, and so the second update in a row succeeds.
TEST(HeldRelease, AReadOnlyProgramIsUpdatedTwiceInARow) {
  const Text folder = CleanFolder("read-only");
  const Text staged = folder + "\\New.exe.plinth-new";
  const Text target = folder + "\\New.exe";
  const Text setAside = target + ".plinth-old";
  WriteBytes(target, "V1.2");
  ASSERT_TRUE(SetFileAttributesW(WideFromText(target).c_str(), FILE_ATTRIBUTE_READONLY));
  for (const char* version : {"V1.3", "V1.4"}) {
    SCOPED_TRACE(version);
    WriteBytes(staged, version);
    ASSERT_TRUE(SetFileAttributesW(WideFromText(target).c_str(), FILE_ATTRIBUTE_READONLY));
    HeldRelease release(staged);
    ASSERT_TRUE(release.IsOpen());
    EXPECT_TRUE(release.MoveTo(target));
  }
  EXPECT_EQ(ReadFileText(target), "V1.4");
  EXPECT_EQ(ReadFileText(setAside), "V1.3");
}

}  // namespace

// The download side against the real test server (tests/server/test_server.py), whose
// address run_with_server.sh passes in PLINTH_TEST_SERVER. The tests wait for reports
// and for the running mark; only the stop's "within 1 s" is timed, with a generous bound.
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/download_win.h"
#include "http/download_plan.h"
#include "http/http_class.h"
#include "tests/server/pattern.h"
#include "text/win/win.h"

namespace {

// Long enough only to turn a hang into a failure.
constexpr auto kHangGuard = std::chrono::seconds(60);

Text Server() {
  const char* server = std::getenv("PLINTH_TEST_SERVER");
  return server ? Text(server) : Text();
}

Text Url(const Text& path) {
  return ConcatTexts("http://", Server(), path);
}

// A whole body over WinINet, bypassing the code under test.
Text Fetch(const Text& path) {
  Text body;
  HINTERNET internet = InternetOpenA("tests", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET url = InternetOpenUrlA(internet, Url(path).c_str(), nullptr, 0,
                                   INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
  char buffer[4096];
  DWORD got = 0;
  while (url && InternetReadFile(url, buffer, sizeof buffer, &got) && got > 0) {
    body.append(buffer, got);
  }
  if (url) InternetCloseHandle(url);
  if (internet) InternetCloseHandle(internet);
  return body;
}

// The requests the server received with the tag id, one text each.
std::vector<Text> Requests(const Text& id) {
  Text log = Fetch(ConcatTexts("/_log?id=", id));
  std::vector<Text> requests;
  std::size_t at = 0;
  for (std::size_t end; (end = log.find("\n\n", at)) != Text::npos; at = end + 2) {
    requests.push_back(log.substr(at, end - at + 1));
  }
  return requests;
}

// The value of a header line of a logged request, or "(none)".
Text HeaderValue(const Text& request, const Text& name) {
  Text key = ConcatTexts("\n", name, ":");
  std::size_t at = request.find(key);
  if (at == Text::npos) return "(none)";
  at += key.size();
  std::size_t end = request.find('\n', at);
  Text value = request.substr(at, end - at);
  while (!value.empty() && value.front() == ' ') value.erase(0, 1);
  return value;
}

struct Report {
  std::int32_t total, done, percent, speed;
  bool operator==(const Report& o) const {
    return total == o.total && done == o.done && percent == o.percent && speed == o.speed;
  }
};

// The reports of the running download, collected from the worker thread.
std::mutex ReportsLock;
std::condition_variable ReportsChanged;
std::vector<Report> Reports;
std::atomic<std::int32_t> RoutineResult{1};

std::int32_t Record(std::int32_t total, std::int32_t done, std::int32_t percent,
                    std::int32_t speed) {
  std::lock_guard<std::mutex> lock(ReportsLock);
  Reports.push_back({total, done, percent, speed});
  ReportsChanged.notify_all();
  return RoutineResult.load();
}

bool IsEndReport(const Report& r) {
  return r.total == 0 || r.percent == 100;
}

// Waits until a report satisfies pred and returns it.
template <class Pred>
Report WaitForReport(Pred pred) {
  std::unique_lock<std::mutex> lock(ReportsLock);
  const Report* found = nullptr;
  bool seen = ReportsChanged.wait_for(lock, kHangGuard, [&] {
    for (const Report& r : Reports) {
      if (pred(r)) {
        found = &r;
        return true;
      }
    }
    return false;
  });
  if (!seen) {
    ADD_FAILURE() << "no such report came";
    return {-1, -1, -1, -1};
  }
  return *found;
}

// Waits for the worker to clear the running mark.
void WaitUntilIdle() {
  for (int i = 0; DownloadFile.running.load(); ++i) {
    if (i == 60000) {
      ADD_FAILURE() << "the worker never ended";
      break;
    }
    Sleep(1);
  }
}

// Waits for the end report and for the worker to clear the running mark.
Report WaitForEnd() {
  Report end = WaitForReport(IsEndReport);
  WaitUntilIdle();
  return end;
}

std::wstring ConcatWide(std::initializer_list<std::wstring> parts) {
  std::wstring all;
  for (const std::wstring& part : parts) all += part;
  return all;
}
template <class... Parts>
std::wstring ConcatWide(const Parts&... parts) {
  return ConcatWide({std::wstring(parts)...});
}

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The process's open kernel handles. GetProcessHandleCount gives 0 under Wine, so the
// handle values are tried one by one (they are handed out from the lowest free one).
int CountHandles() {
  int count = 0;
  for (std::uintptr_t value = 4; value < 0x10000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

std::vector<Report> TakeReports() {
  std::lock_guard<std::mutex> lock(ReportsLock);
  return std::move(Reports);
}

std::wstring Wide(const Text& path) {
  return WideFromText(path);
}

bool Exists(const Text& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

ByteArray ReadAll(const Text& path) {
  ByteArray bytes;
  UniqueHandle file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (!file) return bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

void WriteAll(const Text& path, const ByteArray& bytes) {
  UniqueHandle file(
      CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(file);
  DWORD wrote = 0;
  ASSERT_TRUE(bytes.empty() || WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                         &wrote, nullptr));
}

void Remove(const Text& path) {
  DeleteFileW(Wide(path).c_str());
  DeleteFileW(Wide(ConcatTexts(path, ".tmp")).c_str());
  DeleteFileW(Wide(ConcatTexts(path, ".tmp.validator")).c_str());
}

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Server().empty()) << "run through run_with_server.sh";
    ASSERT_FALSE(DownloadFile.running.load());
    TakeReports();
    RoutineResult = 1;
    // As after a completed download: the percent that a test waits for is always new.
    LastPercent = 100;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    dir_ = ConcatTexts(TextFromWide(temp), "plinth_download\\");
    CreateDirectoryW(Wide(dir_).c_str(), nullptr);
  }
  // A fresh target path in the test folder, with no file or partial file.
  Text Target(const Text& name) {
    Text path = ConcatTexts(dir_, name);
    Remove(path);
    return path;
  }
  // A tag that keeps this test's requests apart in the server's log.
  Text Id(const Text& suffix = "") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return ConcatTexts(info->name(), suffix);
  }

  HTTP类 http_;
  Text dir_;
};

TEST_F(Download, FreshDownloadThenAnotherFromZeroPercent) {
  constexpr std::size_t kSize = 2 * 1024 * 1024;  // a first read is below 1 percent
  const Text target = Target("fresh.bin");
  LastPercent = 0;  // as at the start of the program
  const Text address = Url(ConcatTexts("/data/2097152?id=", Id()));
  ASSERT_EQ(http_.download(Record, address, target, 0, 0), 1);
  WaitForEnd();
  std::vector<Report> reports = TakeReports();

  EXPECT_EQ(ReadAll(target), Pattern(kSize));
  EXPECT_FALSE(Exists(ConcatTexts(target, ".tmp")));
  ASSERT_GE(reports.size(), 2u);
  EXPECT_LE(reports.size(), 101u);
  EXPECT_GE(reports.front().percent, 1) << "the first download of a run starts at 1 percent";
  for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
    const Report& r = reports[i];
    EXPECT_EQ(r.total, static_cast<std::int32_t>(kSize));
    EXPECT_EQ(r.percent, DownloadPercent(r.done, r.total));
    EXPECT_LT(r.percent, 100);
    if (i > 0) {
      EXPECT_GT(r.percent, reports[i - 1].percent);
      EXPECT_GT(r.done, reports[i - 1].done);
    }
  }
  EXPECT_EQ(reports.back().total, static_cast<std::int32_t>(kSize));
  EXPECT_EQ(reports.back().done, static_cast<std::int32_t>(kSize));
  EXPECT_EQ(reports.back().percent, 100);

  std::vector<Text> requests = Requests(Id());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(HeaderValue(requests[0], "Accept"), "*/*");
  EXPECT_EQ(HeaderValue(requests[0], "Accept-Language"), "zh-cn");
  EXPECT_EQ(HeaderValue(requests[0], "Accept-Encoding"), "identity");
  EXPECT_EQ(HeaderValue(requests[0], "User-Agent"),
            "Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)");
  EXPECT_EQ(HeaderValue(requests[0], "Range"), "(none)");

  // LastPercent is still 100, so the next download reports its 0 percent. It is not a
  // resume, so an old partial file longer than the file leaves nothing of itself.
  WriteAll(ConcatTexts(target, ".tmp"), ByteArray(kSize + 100000, 0xEE));
  ASSERT_EQ(http_.download(Record, address, target, 0, 0), 1);
  WaitForEnd();
  reports = TakeReports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front().percent, 0);
  EXPECT_EQ(reports.back().percent, 100);
  EXPECT_EQ(ReadAll(target), Pattern(kSize));
}

TEST_F(Download, CutConnectionFailsThenResumeSendsRangeAndCompletes) {
  constexpr std::int32_t kSize = 300000, kCut = 70000;
  const Text target = Target("cut.bin");
  ASSERT_EQ(
      http_.download(Record, Url(ConcatTexts("/data/300000?cut=70000&id=", Id("1"))), target, 0, 1),
      1);
  Report failure = WaitForEnd();
  EXPECT_EQ(failure.total, 0);
  EXPECT_EQ(failure.done, kCut);
  EXPECT_FALSE(Exists(target)) << "a short body never becomes the target";
  EXPECT_EQ(ReadAll(ConcatTexts(target, ".tmp")), BytesLeft(Pattern(kSize), kCut));
  std::vector<Text> first = Requests(Id("1"));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(HeaderValue(first[0], "Range"), "bytes=0-");  // resume without a partial file
  TakeReports();

  ASSERT_EQ(http_.download(Record, Url(ConcatTexts("/data/300000?id=", Id("2"))), target, 0, 1), 1);
  WaitForEnd();
  std::vector<Report> reports = TakeReports();
  EXPECT_EQ(ReadAll(target), Pattern(kSize));
  EXPECT_FALSE(Exists(ConcatTexts(target, ".tmp")));
  ASSERT_FALSE(reports.empty());
  EXPECT_GT(reports.front().done, kCut);
  EXPECT_LE(reports.front().done, kCut + kDownloadChunkBytes);
  EXPECT_EQ(reports.back(), (Report{kSize, kSize, 100, reports.back().speed}));
  std::vector<Text> second = Requests(Id("2"));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(HeaderValue(second[0], "Range"), "bytes=70000-");
}

// Whatever the server answers to a range request, the bytes on disk and the body
// never combine into anything but the exact file.
TEST_F(Download, ResumeAgainstEachKindOfAnswer) {
  constexpr std::int32_t kSize = 200000;
  struct Case {
    const char* name;
    const char* query;
    std::int32_t partial;         // bytes of the file already on disk
    std::size_t requests;         // requests the download makes
    std::int32_t firstDoneLimit;  // the first report's done is at most this
  } cases[] = {
      {"PartialRange", "", 50000, 1, 50000 + kDownloadChunkBytes},
      {"FullBodyToRange", "norange=1", 50000, 1, kDownloadChunkBytes},
      {"RangeFromElsewhere", "badrange=1000", 50000, 2, kDownloadChunkBytes},
      {"PartialIsWholeFile", "", kSize, 2, kDownloadChunkBytes},  // 416, then from zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text target = Target(ConcatTexts(c.name, ".bin"));
    WriteAll(ConcatTexts(target, ".tmp"), BytesLeft(Pattern(kSize), c.partial));
    const Text id = Id(c.name);
    ASSERT_EQ(http_.download(Record, Url(ConcatTexts("/data/200000?", c.query, "&id=", id)), target,
                             0, 1),
              1);
    WaitForEnd();
    std::vector<Report> reports = TakeReports();
    EXPECT_EQ(ReadAll(target), Pattern(kSize));
    ASSERT_FALSE(reports.empty());
    EXPECT_LE(reports.front().done, c.firstDoneLimit);
    EXPECT_EQ(reports.back().done, kSize);
    EXPECT_EQ(reports.back().percent, 100);
    std::vector<Text> requests = Requests(id);
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(HeaderValue(requests[0], "Range"),
              ConcatTexts("bytes=", NumberToText(c.partial), "-"));
    if (c.requests == 2) {
      EXPECT_EQ(HeaderValue(requests[1], "Range"), "(none)");
    }
  }
}

TEST_F(Download, NoContentLengthMakesExactlyTheAttempts) {
  struct Case {
    std::int32_t attempts, requests;
  } cases[] = {{0, 5}, {-3, 5}, {1, 1}, {3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attempts);
    const Text target = Target("nolen.bin");
    const Text id = Id(NumberToText(c.attempts));
    const Text address = Url(ConcatTexts("/data/5000?nolen=1&id=", id));
    EXPECT_EQ(http_.download(Record, address, target, c.attempts, 0), 0);
    EXPECT_FALSE(DownloadFile.running.load());
    EXPECT_EQ(Requests(id).size(), static_cast<std::size_t>(c.requests));
    EXPECT_TRUE(ReadAll(ConcatTexts(target, ".tmp")).empty());
    EXPECT_FALSE(Exists(target));

    const Text sizeId = ConcatTexts(id, "size");
    EXPECT_EQ(http_.remote_size(Url(ConcatTexts("/data/5000?nolen=1&id=", sizeId)), c.attempts),
              -1);
    EXPECT_EQ(Requests(sizeId).size(), static_cast<std::size_t>(c.requests));
  }
  EXPECT_TRUE(TakeReports().empty());
}

TEST_F(Download, RemoteSize) {
  EXPECT_EQ(http_.remote_size(Url("/data/12345")), 12345);
  EXPECT_EQ(http_.remote_size(Url("/data/0"), 1), 0);
  EXPECT_EQ(http_.remote_size(Url("/data/12345?status=404")), -1);
  EXPECT_EQ(http_.remote_size("http://127.0.0.1:1/nothing-listens-here", 2), -1);
}

TEST_F(Download, OneDownloadForAllObjects) {
  constexpr std::int32_t kSize = 163840;
  const Text target = Target("first.bin");
  const Text other = Target("other.bin");
  ASSERT_EQ(http_.download(Record, Url("/data/163840?hold=16384"), target, 0, 0), 1);
  WaitForReport([](const Report& r) { return r.done == 16384; });

  std::unique_ptr<HTTP类> copy = http_.copy();
  HTTP类 another;
  EXPECT_EQ(copy->download(Record, Url("/data/1000"), other, 0, 0), 0);
  EXPECT_EQ(another.download(Record, Url("/data/1000"), other, 0, 1), 0);
  EXPECT_EQ(http_.download(Record, Url("/data/1000"), other, 0, 0), 0);
  EXPECT_EQ(TargetPath, target);
  EXPECT_FALSE(Exists(ConcatTexts(other, ".tmp")));
  EXPECT_EQ(copy->remote_size(Url("/data/777")), 777) << "its own handles, beside the download";

  Fetch("/_release");
  WaitForEnd();
  EXPECT_EQ(ReadAll(target), Pattern(kSize));
  EXPECT_FALSE(Exists(other));
}

TEST_F(Download, StopDuringSlowTransferKeepsPartialForResume) {
  constexpr std::int32_t kSize = 163840, kHeld = 32768;
  const Text target = Target("stopped.bin");
  ASSERT_EQ(http_.download(Record, Url("/data/163840?hold=32768&drip=5"), target, 0, 0), 1);
  WaitForReport([](const Report& r) { return r.done == kHeld; });
  http_.stop_download();  // the worker is in (or about to start) a read that waits
  Fetch("/_release");     // whatever the platform does with that read, let it return
  Report end = WaitForEnd();
  EXPECT_EQ(end.total, 0);
  EXPECT_EQ(end.done, kHeld);
  EXPECT_FALSE(Exists(target));
  EXPECT_EQ(ReadAll(ConcatTexts(target, ".tmp")), BytesLeft(Pattern(kSize), kHeld));
  http_.stop_download();  // idle: nothing happens
  TakeReports();

  const Text id = Id();
  ASSERT_EQ(http_.download(Record, Url(ConcatTexts("/data/163840?id=", id)), target, 0, 1), 1);
  WaitForEnd();
  EXPECT_EQ(ReadAll(target), Pattern(kSize));
  std::vector<Text> requests = Requests(id);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(HeaderValue(requests[0], "Range"), "bytes=32768-");
}

TEST_F(Download, RoutineAnsweringZeroStopsAndKeepsPartial) {
  const Text target = Target("refused.bin");
  RoutineResult = 0;
  ASSERT_EQ(http_.download(Record, Url("/data/163840"), target, 0, 0), 1);
  WaitForReport([](const Report&) { return true; });
  for (int i = 0; DownloadFile.running.load() && i < 60000; ++i) Sleep(1);
  std::vector<Report> reports = TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(ReadAll(ConcatTexts(target, ".tmp")), BytesLeft(Pattern(163840), reports[0].done));
  EXPECT_FALSE(Exists(target));
}

TEST_F(Download, EmptyBodyGivesEmptyTargetAndOneReport) {
  const Text target = Target("empty.bin");
  WriteAll(target, ByteArray(10, 'x'));
  ASSERT_EQ(http_.download(Record, Url("/data/0"), target, 0, 0), 1);
  WaitForEnd();
  std::vector<Report> reports = TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], (Report{0, 0, 100, 0}));
  EXPECT_TRUE(Exists(target));
  EXPECT_TRUE(ReadAll(target).empty());
  EXPECT_FALSE(Exists(ConcatTexts(target, ".tmp")));
}

TEST_F(Download, TargetResolutionAndReplacement) {
  const Text programDir = ProgramDirectory();
  const Text gbkDir = ConcatTexts(dir_, "下载\\");
  CreateDirectoryW(Wide(gbkDir).c_str(), nullptr);
  struct Case {
    Text address, target, path;
  } cases[] = {
      {"/data/3000/res_empty.bin", "", ConcatTexts(programDir, "\\res_empty.bin")},
      {"/data/3000/x.bin", "res_bare.bin", ConcatTexts(programDir, "\\res_bare.bin")},
      {"/data/3000/res_folder.bin", dir_, ConcatTexts(dir_, "res_folder.bin")},
      {"/data/3000/x.bin", ConcatTexts(dir_, "res_full.dat"), ConcatTexts(dir_, "res_full.dat")},
      {"/data/3000/res_gbk.bin", gbkDir, ConcatTexts(gbkDir, "res_gbk.bin")},
      {"/data/3000/x.bin", ConcatTexts(gbkDir, "新版.exe"), ConcatTexts(gbkDir, "新版.exe")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Remove(c.path);
    WriteAll(c.path, ByteArray(5000, 'o'));  // an older, longer file is replaced
    ASSERT_EQ(http_.download(Record, Url(c.address), c.target, 0, 0), 1);
    WaitForEnd();
    TakeReports();
    EXPECT_EQ(TargetPath, c.path);
    EXPECT_EQ(ReadAll(c.path), Pattern(3000));
    EXPECT_FALSE(Exists(ConcatTexts(c.path, ".tmp")));
    Remove(c.path);
  }
  std::wstring wide = WideFromText(ConcatTexts(gbkDir, "新版.exe"));
  EXPECT_NE(wide.find(L"\u4E0B\u8F7D\\\u65B0\u7248.exe"), std::wstring::npos);
}

// The whole body arrived but cannot be put in place: a failure report that never says
// 100 percent, and the whole file stays as the partial file for the next attempt.
TEST_F(Download, TargetThatCannotBeReplacedKeepsPartialAndReportsFailure) {
  enum class Blocker { Folder, Locked };
  struct Case {
    const char* name;
    Blocker blocker;
  } cases[] = {
      {"FolderInThePlace", Blocker::Folder},
      {"TargetLocked", Blocker::Locked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text target = Target(ConcatTexts(c.name, ".bin"));
    RemoveDirectoryW(Wide(target).c_str());
    UniqueHandle lock;
    if (c.blocker == Blocker::Folder) {
      ASSERT_TRUE(CreateDirectoryW(Wide(target).c_str(), nullptr));  // no file can replace it
    } else {
      WriteAll(target, ByteArray(10, 'o'));
      // Open by another program that shares it with nobody.
      lock.Reset(
          CreateFileW(Wide(target).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(lock);
    }
    ASSERT_EQ(http_.download(Record, Url("/data/50000"), target, 0, 0), 1);
    Report end = WaitForEnd();
    lock.Reset();
    RemoveDirectoryW(Wide(target).c_str());
    EXPECT_EQ(end, (Report{0, 50000, 99, end.speed}));
    EXPECT_EQ(ReadAll(ConcatTexts(target, ".tmp")), Pattern(50000));
    std::vector<Report> reports = TakeReports();
    for (const Report& r : reports) EXPECT_LT(r.percent, 100);
    EXPECT_EQ(reports.back(), end) << "no completion report follows";
    if (c.blocker == Blocker::Locked) {
      EXPECT_EQ(ReadAll(target), ByteArray(10, 'o'));
    }

    // Once the target is free, a resume puts the whole file in place.
    ASSERT_EQ(http_.download(Record, Url("/data/50000"), target, 0, 1), 1);
    EXPECT_EQ(WaitForEnd().percent, 100);
    EXPECT_EQ(ReadAll(target), Pattern(50000));
    TakeReports();
  }
}

// A file that changes on the server between a cut and the resume (a new release under the
// same address): the resume asks with If-Range, and the target is the new file exactly,
// never the old file's head with the new file's tail.
TEST_F(Download, ResumeOfAFileThatChangedOnTheServer) {
  constexpr std::int32_t kSize = 300000, kCut = 70000;
  const Text kDate1 = "Tue, 14 Nov 2023 23:13:20 GMT";  // the Last-Modified of seed 1
  struct Case {
    const char* name;
    const char* validators;  // of both versions, in /_change's terms
    std::int32_t newSize;    // 0: the file does not change
    const char* ifRange;     // the resume's If-Range, "(none)" for none
    std::size_t requests;    // of the resume
  } cases[] = {
      {"SameLength", "", kSize, "\"1-300000\"", 1},
      {"OtherLength", "", 400000, "\"1-300000\"", 1},
      {"Shorter", "", 100000, "\"1-300000\"", 1},
      {"LastModifiedOnly", "&etag=none", kSize, kDate1.c_str(), 1},
      {"WeakTagUsesTheDate", "&etag=weak", kSize, kDate1.c_str(), 1},
      // A 206 from a server that ignores If-Range, with the new file's tag: asked again whole.
      {"ServerIgnoresIfRange", "&ifrange=ignore", kSize, "\"1-300000\"", 2},
      {"Unchanged", "", 0, "\"1-300000\"", 1},
      // Nothing to remember: resumed as before, with a range alone.
      {"NoValidators", "&etag=none&lastmod=0", 0, "(none)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text name = ConcatTexts("changing-", c.name);
    const Text target = Target(ConcatTexts(name, ".bin"));
    const Text validatorFile = ConcatTexts(target, ".tmp.validator");
    DeleteFileW(Wide(validatorFile).c_str());
    auto change = [&](std::int32_t size, int seed) {
      ASSERT_EQ(Fetch(ConcatTexts("/_change?name=", name, "&size=", NumberToText(size),
                                  "&seed=", NumberToText(seed), c.validators)),
                "changed");
    };
    auto version = [](std::int32_t size, int seed) {
      ByteArray bytes = Pattern(static_cast<std::size_t>(size) + 1000 * seed);
      return ByteArray(bytes.begin() + 1000 * seed, bytes.end());
    };
    change(kSize, 1);
    const Text address = Url(ConcatTexts("/changing/", name));
    ASSERT_EQ(http_.download(Record, ConcatTexts(address, "?cut=70000"), target, 0, 0), 1);
    EXPECT_EQ(WaitForEnd().total, 0);
    EXPECT_EQ(ReadAll(ConcatTexts(target, ".tmp")), BytesLeft(version(kSize, 1), kCut));
    EXPECT_EQ(Exists(validatorFile), Text(c.ifRange) != "(none)");
    TakeReports();

    if (c.newSize != 0) change(c.newSize, 2);
    const Text id = Id(c.name);
    ASSERT_EQ(http_.download(Record, ConcatTexts(address, "?id=", id), target, 0, 1), 1);
    Report end = WaitForEnd();
    TakeReports();
    EXPECT_EQ(end.percent, 100);
    EXPECT_EQ(ReadAll(target), c.newSize != 0 ? version(c.newSize, 2) : version(kSize, 1));
    EXPECT_FALSE(Exists(ConcatTexts(target, ".tmp")));
    EXPECT_FALSE(Exists(validatorFile)) << "removed with the partial file";
    std::vector<Text> requests = Requests(id);
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(HeaderValue(requests[0], "Range"), "bytes=70000-");
    EXPECT_EQ(HeaderValue(requests[0], "If-Range"), c.ifRange);
    if (c.requests == 2) {
      EXPECT_EQ(HeaderValue(requests[1], "Range"), "(none)");
    }
  }
}

// The download asks for the file as stored; an answer compressed all the same is a failed
// attempt, and no compressed body is ever put in place or appended to a partial file.
TEST_F(Download, CompressedBodiesAreNeverStored) {
  constexpr std::int32_t kSize = 100000;
  {
    SCOPED_TRACE("compresses when asked");
    const Text target = Target("gzip-asked.bin");
    const Text id = Id("asked");
    ASSERT_EQ(
        http_.download(Record, Url(ConcatTexts("/data/100000?gzip=asked&id=", id)), target, 0, 0),
        1);
    EXPECT_EQ(WaitForEnd().percent, 100);
    EXPECT_EQ(ReadAll(target), Pattern(kSize));
    std::vector<Text> requests = Requests(id);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(HeaderValue(requests[0], "Accept-Encoding"), "identity");
    EXPECT_EQ(http_.remote_size(Url("/data/100000?gzip=asked")), kSize);
    TakeReports();
  }
  struct Case {
    const char* name;
    std::int32_t partial;  // bytes on disk before, -1 for a fresh start
    std::int32_t attempts;
  } cases[] = {
      {"FreshStart", -1, 2},
      {"Resume", 40000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ConcatTexts("compresses unasked: ", c.name));
    const Text target = Target(ConcatTexts("gzip-always-", c.name, ".bin"));
    const ByteArray before = BytesLeft(Pattern(kSize), c.partial < 0 ? 0 : c.partial);
    if (c.partial >= 0) WriteAll(ConcatTexts(target, ".tmp"), before);
    const Text id = Id(c.name);
    EXPECT_EQ(http_.download(Record, Url(ConcatTexts("/data/100000?gzip=always&id=", id)), target,
                             c.attempts, c.partial >= 0 ? 1 : 0),
              0);
    EXPECT_FALSE(DownloadFile.running.load());
    EXPECT_FALSE(Exists(target));
    EXPECT_EQ(ReadAll(ConcatTexts(target, ".tmp")), before);
    EXPECT_EQ(Requests(id).size(), static_cast<std::size_t>(c.attempts < 1 ? 5 : c.attempts));
  }
  EXPECT_TRUE(TakeReports().empty());
  EXPECT_EQ(http_.remote_size(Url("/data/100000?gzip=always"), 2), -1);
}

// When the target is empty or a folder the file name comes from the address, which the
// server's side chooses: a name that is no plain file name starts nothing and writes
// nothing, in the folder or outside it.
TEST_F(Download, NamesFromTheAddressStayInTheirFolder) {
  const Text inner = ConcatTexts(dir_, "inner\\");
  CreateDirectoryW(Wide(inner).c_str(), nullptr);
  const Text programParent = ProgramDirectory().substr(0, ProgramDirectory().rfind('\\') + 1);
  const char* names[] = {"..\\escaped.bin", "..\\..\\escaped.bin", "C:escaped.bin", "CON",
                         "con.bin",         "escaped.bin.",        "escaped.bin ",  ".."};
  for (const char* name : names) {
    for (const Text& target : {inner, Text()}) {
      SCOPED_TRACE(ConcatTexts(name, " into ", target.empty() ? "the program's folder" : target));
      EXPECT_EQ(http_.download(Record, Url(ConcatTexts("/data/1000/", name)), target, 0, 0), 0);
      EXPECT_FALSE(DownloadFile.running.load());
      for (const Text& folder :
           {inner, dir_, programParent, ConcatTexts(ProgramDirectory(), "\\")}) {
        EXPECT_FALSE(Exists(ConcatTexts(folder, "escaped.bin"))) << folder;
        EXPECT_FALSE(Exists(ConcatTexts(folder, "escaped.bin.tmp"))) << folder;
        EXPECT_FALSE(Exists(ConcatTexts(folder, "C"))) << folder;
      }
    }
  }
  EXPECT_TRUE(TakeReports().empty());
  // A plain name from the address still goes into the folder.
  ASSERT_EQ(http_.download(Record, Url("/data/1000/plain.bin"), inner, 0, 0), 1);
  EXPECT_EQ(WaitForEnd().percent, 100);
  EXPECT_EQ(ReadAll(ConcatTexts(inner, "plain.bin")), Pattern(1000));
}

// A program with the trainer's globals closed while the HTTP object waits ends at once:
// the wait sees the end, the exit routine runs once, after a running download's worker has
// made its last report, and the partial file keeps every byte received.
TEST_F(Download, ProgramClosedWhileTheObjectWaits) {
  struct Case {
    const char* mode;
    const char* id;      // of the request the program makes
    const char* result;  // what the waiting call returns
  } cases[] = {
      {"page", "end-page", "page returned 255"},  // page_request's failure result
      {"timed", "end-timed", "timed returned 0"},
      {"start", "end-start", "download returned 0"},
      {"download", "end-download", "download returned 1"},
  };
  const std::wstring helper =
      WideFromText(ConcatTexts(ProgramDirectory(), "\\end_of_program_helper.exe"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const Text folder = ConcatTexts(dir_, "end-", c.mode, "\\");
    CreateDirectoryW(Wide(folder).c_str(), nullptr);
    const Text events = ConcatTexts(folder, "events.log");
    DeleteFileW(Wide(events).c_str());
    Remove(ConcatTexts(folder, "download.bin"));
    Remove(ConcatTexts(folder, "start.bin"));

    std::wstring commandLine = ConcatWide(L"\"", helper, L"\" ", WideFromText(c.mode), L" \"",
                                          WideFromText(folder.substr(0, folder.size() - 1)), L"\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(helper.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &info))
        << TextFromWide(commandLine) << ": error " << GetLastError();
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);

    // The program waits once its request has reached the server (a download once its worker
    // has reported the bytes before the server's stall).
    const bool download = Text(c.mode) == "download";
    HWND window = nullptr;
    for (int i = 0; i < 6000; ++i) {
      window = FindWindowW(L"PlinthEndOfProgramTest", WideFromText(c.mode).c_str());
      Text log = BytesToText(ReadAll(events));
      bool ready = download ? log.find("report 1000000 65536 ") != Text::npos
                            : log.find("waiting") != Text::npos && Requests(c.id).size() == 1;
      if (window && ready) break;
      Sleep(10);
    }
    ASSERT_NE(window, nullptr);
    Sleep(200);  // well inside the wait

    const double closed = Seconds();
    PostMessageW(window, WM_CLOSE, 0, 0);
    const DWORD waited = WaitForSingleObject(process.Get(), 20000);
    const double ended = Seconds();
    if (waited != WAIT_OBJECT_0) {
      ADD_FAILURE() << "the program did not end";
      TerminateProcess(process.Get(), 9);
      WaitForSingleObject(process.Get(), INFINITE);
      continue;
    }
    std::printf("[ figures  ] %s: close to the end of the process %.0f ms\n", c.mode,
                (ended - closed) * 1000);
    EXPECT_LT(ended - closed, 3.0);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.Get(), &exitCode);
    EXPECT_EQ(exitCode, 0u);

    const Text log = BytesToText(ReadAll(events));
    SCOPED_TRACE(log);
    const std::size_t released = log.find("released\n");
    ASSERT_NE(released, Text::npos);
    EXPECT_EQ(log.find("released\n", released + 1), Text::npos) << "the exit routine ran twice";
    const std::size_t result = log.find(c.result);
    EXPECT_NE(result, Text::npos);
    EXPECT_LT(log.find("loop ended"), released);
    if (download) {
      // The stop's failure report, made before the exit routine released anything.
      const std::size_t stopReport = log.find("report 0 65536 6 ");
      EXPECT_NE(stopReport, Text::npos);
      EXPECT_LT(stopReport, released);
      EXPECT_EQ(log.find(" 100 "), Text::npos);
      const Text target = ConcatTexts(folder, "download.bin");
      EXPECT_FALSE(Exists(target));
      EXPECT_EQ(ReadAll(ConcatTexts(target, ".tmp")), BytesLeft(Pattern(1000000), 65536));
    } else {
      EXPECT_LT(result, log.find("loop ended"));
      EXPECT_EQ(log.find("report"), Text::npos);
    }
  }
  Fetch("/page/speak");  // let the silent requests' connections go
}

TEST_F(Download, ErrorAnswersWriteNothing) {
  constexpr std::int32_t kPartial = 4000;
  struct Case {
    const char* query;
    std::int32_t resume;
  } cases[] = {
      {"status=404", 0},
      {"status=500", 0},
      {"status=503", 1},
      {"status=404", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ConcatTexts(c.query, c.resume ? " resume" : ""));
    const Text target = Target("error.bin");
    const ByteArray before = BytesLeft(Pattern(10000), kPartial);
    if (c.resume) WriteAll(ConcatTexts(target, ".tmp"), before);
    EXPECT_EQ(
        http_.download(Record, Url(ConcatTexts("/data/10000?", c.query)), target, 0, c.resume), 0);
    EXPECT_FALSE(DownloadFile.running.load());
    EXPECT_FALSE(Exists(target));
    EXPECT_EQ(ReadAll(ConcatTexts(target, ".tmp")), c.resume ? before : ByteArray());
  }
  EXPECT_TRUE(TakeReports().empty());
}

TEST_F(Download, FailedStartsLeaveNothingRunning) {
  const Text target = Target("unreachable.bin");
  EXPECT_EQ(http_.download(Record, "http://127.0.0.1:1/x.bin", target, 0, 0), 0);
  EXPECT_FALSE(DownloadFile.running.load());
  // The partial file's folder does not exist.
  EXPECT_EQ(http_.download(Record, Url("/data/10"), ConcatTexts(dir_, "no\\such\\x.bin"), 0, 0), 0);
  EXPECT_FALSE(DownloadFile.running.load());
  EXPECT_TRUE(TakeReports().empty());
}

// Closing a WinINet handle does not end a read that waits (Wine), so the stop has to
// reach the worker another way: within a second, whatever the server does.
TEST_F(Download, StopReachesAReadWaitingOnAStalledServer) {
  constexpr std::int32_t kSize = 163840;
  struct Case {
    const char* name;
    std::int32_t stallAfter;  // bytes the server sends before it goes silent for good
  } cases[] = {
      {"StallsAfterTwoChunks", 32768},
      {"StallsBeforeTheFirstByte", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text target = Target(ConcatTexts(c.name, ".bin"));
    ASSERT_EQ(
        http_.download(Record, Url(ConcatTexts("/data/163840?stall=", NumberToText(c.stallAfter))),
                       target, 0, 0),
        1);
    if (c.stallAfter > 0) {
      WaitForReport([&](const Report& r) { return r.done == c.stallAfter; });
    }
    const double stopped = Seconds();
    http_.stop_download();
    Report end = WaitForReport(IsEndReport);
    const double reported = Seconds();
    WaitUntilIdle();
    const double idle = Seconds();
    std::printf(
        "[ figures  ] %s: stop to failure report %.0f ms, to the running mark cleared %.0f ms\n",
        c.name, (reported - stopped) * 1000, (idle - stopped) * 1000);
    EXPECT_LT(reported - stopped, 3.0) << "the stop must end the worker within about 1 s";
    EXPECT_LT(idle - stopped, 3.0);
    EXPECT_EQ(end.total, 0);
    EXPECT_EQ(end.done, c.stallAfter);
    EXPECT_FALSE(Exists(target));
    EXPECT_EQ(ReadAll(ConcatTexts(target, ".tmp")), BytesLeft(Pattern(kSize), c.stallAfter));
    TakeReports();

    const Text id = Id(c.name);
    ASSERT_EQ(http_.download(Record, Url(ConcatTexts("/data/163840?id=", id)), target, 0, 1), 1);
    Report done = WaitForEnd();
    EXPECT_EQ(done.percent, 100);
    EXPECT_EQ(ReadAll(target), Pattern(kSize));
    std::vector<Text> requests = Requests(id);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(HeaderValue(requests[0], "Range"),
              ConcatTexts("bytes=", NumberToText(c.stallAfter), "-"));
    TakeReports();
  }
}

// A server that never answers holds the download's start. A stop from another thread ends
// it too: download() gives 0, nothing is reported, and the next download runs.
TEST_F(Download, StopReachesAStartWaitingForTheAnswer) {
  const Text target = Target("silent.bin");
  std::atomic<bool> returned{false};
  std::atomic<double> firstStop{0};
  std::thread stopper([&] {
    while (!returned.load()) {
      Sleep(250);
      if (firstStop.load() == 0) firstStop = Seconds();
      http_.stop_download();
    }
  });
  EXPECT_EQ(http_.download(Record, Url("/page/silent"), target, 0, 0), 0);
  const double ended = Seconds();
  returned = true;
  stopper.join();
  std::printf("[ figures  ] stop to the start's end %.0f ms\n", (ended - firstStop.load()) * 1000);
  EXPECT_LT(ended - firstStop.load(), 3.0);
  EXPECT_FALSE(DownloadFile.running.load());
  EXPECT_TRUE(TakeReports().empty());
  EXPECT_FALSE(Exists(target));

  ASSERT_EQ(http_.download(Record, Url("/data/1000"), target, 0, 0), 1);
  EXPECT_EQ(WaitForEnd().percent, 100);
  EXPECT_EQ(ReadAll(target), Pattern(1000));
}

// Answers that the download cannot take: it does not start, no target appears and the bytes
// already on disk stay exactly as they were. A length too large to count is also reported as
// a failure (total 0, the bytes on disk done); the other refusals report nothing.
TEST_F(Download, AnswersItCannotTakeLeaveThePartialFileAlone) {
  constexpr std::int32_t kSize = 512000;
  struct Case {
    const char* name;
    const char* query;
    std::int32_t partial;  // bytes on disk before, -1 for a fresh start
    std::int32_t attempts;
    std::size_t requests;  // requests the download makes
    bool reported;         // one failure report
  } cases[] = {
      // Lengths that no 32-bit figure holds, whatever the attempts: a 100 KiB body
      // announced as 3,000,000,000 bytes must never be put in place.
      {"Announced3GB", "total=3000000000", -1, 0, 1, true},
      {"Announced2GiB", "total=2147483648", -1, 0, 1, true},
      {"WrapsTo100KiBIn32Bits", "total=4295069696", -1, 0, 1, true},
      {"ResumedRestPasses2GiB", "total=3000000000", 200000, 0, 1, true},
      // A 206 whose Content-Length is not the length of its Content-Range.
      {"RangeLengthsDisagree", "length=1000", 200000, 1, 1, false},
      {"RangeLengthsDisagreeTwice", "length=1000", 200000, 2, 2, false},
      {"RangeLongerThanItsRange", "length=400000", 200000, 1, 1, false},
      // A 206 from somewhere else with no attempt left to ask for the whole file.
      {"WrongStartNoAttemptLeft", "badrange=1000", 200000, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text target = Target(ConcatTexts(c.name, ".bin"));
    const ByteArray before = BytesLeft(Pattern(kSize), c.partial < 0 ? 0 : c.partial);
    if (c.partial >= 0) WriteAll(ConcatTexts(target, ".tmp"), before);
    const Text id = Id(c.name);
    EXPECT_EQ(http_.download(Record, Url(ConcatTexts("/data/512000?", c.query, "&id=", id)), target,
                             c.attempts, c.partial >= 0 ? 1 : 0),
              0);
    EXPECT_FALSE(DownloadFile.running.load());
    EXPECT_FALSE(Exists(target));
    EXPECT_EQ(ReadAll(ConcatTexts(target, ".tmp")), before);
    EXPECT_EQ(Requests(id).size(), c.requests);
    std::vector<Report> reports = TakeReports();
    ASSERT_EQ(reports.size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_EQ(reports[0].total, 0);
      EXPECT_EQ(reports[0].done, c.partial < 0 ? 0 : c.partial);
      EXPECT_NE(reports[0].percent, 100);
    }
  }
  EXPECT_EQ(http_.remote_size(Url("/data/102400?total=3000000000")), -1);
  EXPECT_EQ(http_.remote_size(Url("/data/102400?total=2147483647")), 2147483647);
}

// Starts and stops from two threads at once against a dripping server: every stop and
// every refused start leaves a prefix of the file on disk, nothing leaks, and the
// process still downloads exactly afterwards.
TEST_F(Download, StartsAndStopsFromTwoThreads) {
  constexpr std::int32_t kSize = 163840;
  constexpr int kCyclesPerThread = 100;
  const Text targets[2] = {Target("race0.bin"), Target("race1.bin")};
  // Once, so that WinINet's own lasting allocations are made before the count.
  ASSERT_EQ(http_.download(Record, Url("/data/1000"), Target("warm.bin"), 0, 0), 1);
  WaitForEnd();
  TakeReports();
  const int handlesBefore = CountHandles();

  // Each thread starts downloads until 100 of its own have started, and stops whatever
  // runs at varied points after each: the other thread's stops land on its downloads too,
  // while they start, read or end.
  std::atomic<int> started{0};
  std::atomic<int> refused{0};
  auto cycles = [&](int thread) {
    // Bounded by time, not by tries: a refused start waits for the stopped one's worker to
    // end, which takes longer on a loaded machine.
    const ULONGLONG giveUp = GetTickCount64() + 120000;
    for (int mine = 0; mine < kCyclesPerThread && GetTickCount64() < giveUp;) {
      if (http_.download(Record, Url("/data/163840?drip=5"), targets[thread], 0, 1) != 1) {
        ++refused;
        Sleep(1);
        continue;
      }
      ++started;
      Sleep(static_cast<DWORD>((mine * 7 + thread * 3) % 5 * 4));
      http_.stop_download();
      ++mine;
    }
  };
  std::thread other(cycles, 1);
  cycles(0);
  other.join();
  WaitUntilIdle();
  std::vector<Report> reports = TakeReports();
  std::printf("[ figures  ] %d downloads started, %d starts refused, %zu reports\n", started.load(),
              refused.load(), reports.size());
  EXPECT_EQ(started.load(), 2 * kCyclesPerThread);
  for (const Report& r : reports) {
    EXPECT_LE(r.percent, 100);
    if (r.total != 0) {
      EXPECT_LE(r.done, r.total);
    }
  }
  for (const Text& target : targets) {
    SCOPED_TRACE(target);
    if (Exists(target)) {
      EXPECT_EQ(ReadAll(target), Pattern(kSize));
    }
    ByteArray partial = ReadAll(ConcatTexts(target, ".tmp"));
    EXPECT_EQ(partial, BytesLeft(Pattern(kSize), static_cast<std::int32_t>(partial.size())));
  }

  // A stopped read that WinINet still finishes ends with the server's next piece.
  int handlesAfter = CountHandles();
  for (int i = 0; i < 100 && handlesAfter > handlesBefore; ++i) {
    Sleep(50);
    handlesAfter = CountHandles();
  }
  std::printf("[ figures  ] kernel handles before %d, after %d\n", handlesBefore, handlesAfter);
  EXPECT_LE(handlesAfter, handlesBefore);

  for (const Text& target : targets) {
    ASSERT_EQ(http_.download(Record, Url("/data/163840"), target, 0, 1), 1);
    EXPECT_EQ(WaitForEnd().percent, 100);
    EXPECT_EQ(ReadAll(target), Pattern(kSize));
  }
}

}  // namespace

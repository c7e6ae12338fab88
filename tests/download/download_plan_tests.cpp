// The download's decisions that need no network: headers, target paths, what to do
// with an answer, and report figures.

#include <gtest/gtest.h>

#include "http/download_plan.h"

namespace {

TEST(DownloadHeaders, FixedTextAndRangeLine) {
  Text fixed = DownloadHeaders();
  EXPECT_EQ(fixed,
            "Accept: */*\r\nAccept-Language: zh-cn\r\nAccept-Encoding: identity\r\n"
            "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR "
            "1.1.4322)");
  EXPECT_EQ(fixed.size(), 151u);
  EXPECT_EQ(ResumeHeaders(0), fixed + "\r\nRange:bytes=0-");
  EXPECT_EQ(ResumeHeaders(1234567), fixed + "\r\nRange:bytes=1234567-");
  EXPECT_EQ(ResumeHeaders(70000, "\"v2-abc\""),
            fixed + "\r\nRange:bytes=70000-\r\nIf-Range:\"v2-abc\"");
  EXPECT_EQ(ResumeHeaders(5, "Sat, 12 Dec 2026 10:00:00 GMT"),
            fixed + "\r\nRange:bytes=5-\r\nIf-Range:Sat, 12 Dec 2026 10:00:00 GMT");
}

TEST(ResolveTargetPath, Table) {
  const Text dir = "C:\\game";
  struct Case {
    Text address, target, want;
  } cases[] = {
      {"http://h/a/new.exe", "", "C:\\game\\new.exe"},
      {"http://h/a/new.exe", "D:\\out\\", "D:\\out\\new.exe"},
      {"http://h/a/new.exe", "new.exe", "C:\\game\\new.exe"},
      {"http://h/a/new.exe", "D:\\out\\x.bin", "D:\\out\\x.bin"},
      {"new.exe", "", "C:\\game\\new.exe"},                        // no "/": the whole address
      {"http://h/a/new.exe", "sub/x.bin", "C:\\game\\sub/x.bin"},  // "/" is not a folder mark
      {"http://h/新版.exe", "D:\\下载\\", "D:\\下载\\新版.exe"},   // GBK bytes pass through
      // A name from the address that would leave the folder or name no file: no path.
      {"http://h/a/", "D:\\out\\", ""},  // address ends in "/": no name
      {"http://h/a/..\\..\\evil.exe", "D:\\out\\", ""},
      {"http://h/a/..\\evil.exe", "", ""},
      {"http://h/C:evil.exe", "", ""},
      {"http://h/a/CON", "D:\\out\\", ""},
      {"http://h/a/..", "", ""},
      // A target the caller gave is the caller's: only names from the address are checked.
      {"http://h/a/CON", "D:\\out\\x.bin", "D:\\out\\x.bin"},
      {"http://h/a/..\\evil.exe", "new.exe", "C:\\game\\new.exe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveTargetPath(c.address, c.target, dir), c.want) << c.address << " " << c.target;
  }
}

TEST(IsPlainFileName, Table) {
  struct Case {
    Text name;
    bool plain;
  } cases[] = {
      {"new.exe", true},
      {"PlinthwoodX5.exe", true},
      {"新版.exe", true},
      {"\x95\x5C.exe", true},  // a GBK character whose trail byte is 0x5C, not a "\\"
      {"a..b", true},
      {".hidden", true},
      {"console.txt", true},  // only the device names themselves
      {"COM10", true},
      {"%2E%2E%5Cx", true},  // escapes stay text: the name is these bytes
      {"", false},
      {".", false},
      {"..", false},
      {"..\\x.exe", false},
      {"a\\b", false},
      {"a/b", false},
      {"C:", false},
      {"C:x.exe", false},
      {"x.exe:stream", false},
      {"x.exe.", false},
      {"x.exe ", false},
      {"CON", false},
      {"con", false},
      {"Con.txt", false},
      {"NUL", false},
      {"nul .txt", false},
      {"AUX", false},
      {"PRN.exe", false},
      {"COM1", false},
      {"lpt9.bin", false},
      {"CONIN$", false},
      {"a*b", false},
      {"a?b", false},
      {"a\"b", false},
      {"a<b", false},
      {"a>b", false},
      {"a|b", false},
      {"a\tb", false},
      {"a\x7F", false},
      {"a\x80", false},
      {"a\xFF", false},
      {"\x95", false},  // a lead byte with no trail byte
      {"\x95\x20", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
}

TEST(Validators, ChosenRememberedAndCompared) {
  const Text date = "Sat, 12 Dec 2026 10:00:00 GMT";
  struct Choice {
    const char* etag;
    const char* lastModified;
    Text want;
  } choices[] = {
      {"\"v1\"", "Sat, 12 Dec 2026 10:00:00 GMT", "\"v1\""},  // a strong tag first
      {" \"v1\" ", "", "\"v1\""},
      {"W/\"v1\"", "Sat, 12 Dec 2026 10:00:00 GMT", date},  // a weak tag cannot ask for a range
      {"v1", "Sat, 12 Dec 2026 10:00:00 GMT", date},        // not an entity tag
      {"", "Sat, 12 Dec 2026 10:00:00 GMT", date},
      {"W/\"v1\"", "", ""},
      {"", "", ""},
      {"\"a\rIf-Match: x\"", "", ""},  // never a second header line
      {"\"\x95\x5C\"", "", ""},
  };
  for (const Choice& c : choices) {
    EXPECT_EQ(ChooseValidator(c.etag, c.lastModified), c.want) << c.etag << " / " << c.lastModified;
  }
  EXPECT_TRUE(IsUsableValidator("\"v1\""));
  EXPECT_FALSE(IsUsableValidator(""));
  EXPECT_FALSE(IsUsableValidator("\"v1\"\n"));
  EXPECT_TRUE(IsUsableValidator(Text(kLargestValidatorBytes, 'a')));
  EXPECT_FALSE(IsUsableValidator(Text(kLargestValidatorBytes + 1, 'a')));

  struct Compare {
    Text remembered;
    const char* etag;
    const char* lastModified;
    bool contradicts;
  } compares[] = {
      {"\"v1\"", "\"v1\"", "", false},
      {"\"v1\"", "\"v2\"", "", true},
      {"\"v1\"", "", "Sun, 13 Dec 2026 10:00:00 GMT", false},  // no tag to compare
      {date, "\"v2\"", "Sat, 12 Dec 2026 10:00:00 GMT", false},
      {date, "", "Sun, 13 Dec 2026 10:00:00 GMT", true},
      {date, "", "", false},
      {"", "\"v2\"", "Sun, 13 Dec 2026 10:00:00 GMT", false},  // nothing remembered
  };
  for (const Compare& c : compares) {
    EXPECT_EQ(ValidatorContradicts(c.remembered, c.etag, c.lastModified), c.contradicts)
        << c.remembered << " / " << c.etag << " / " << c.lastModified;
  }
}

TEST(IsIdentityEncoding, Table) {
  EXPECT_TRUE(IsIdentityEncoding(""));
  EXPECT_TRUE(IsIdentityEncoding("identity"));
  EXPECT_TRUE(IsIdentityEncoding(" Identity "));
  EXPECT_FALSE(IsIdentityEncoding("gzip"));
  EXPECT_FALSE(IsIdentityEncoding("deflate"));
  EXPECT_FALSE(IsIdentityEncoding("br"));
  EXPECT_FALSE(IsIdentityEncoding("gzip, identity"));
  EXPECT_FALSE(IsIdentityEncoding("identityx"));
}

TEST(ParseContentRange, Table) {
  struct Case {
    const char* text;
    bool ok;
    std::int64_t first, last, complete;
  } cases[] = {
      {"bytes 100-199/200", true, 100, 199, 200},
      {"bytes 0-0/1", true, 0, 0, 1},
      {"Bytes 5-9/*", true, 5, 9, -1},
      {"  bytes 7-8/9  ", true, 7, 8, 9},
      {"bytes=3-4/10", true, 3, 4, 10},
      {"bytes 100-199/199", false, 0, 0, 0},  // last must lie inside the file
      {"bytes 9-8/20", false, 0, 0, 0},
      {"bytes */200", false, 0, 0, 0},  // the form of a 416
      {"bytes 1-2", false, 0, 0, 0},
      {"bytes -1-2/3", false, 0, 0, 0},
      {"bytes -0-2/3", false, 0, 0, 0},  // a sign is not a digit
      {"bytes 1-2/3x", false, 0, 0, 0},
      {"items 1-2/3", false, 0, 0, 0},
      {"bytes", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"bytes 99999999999999999999-1/2", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ContentRange range;
    ASSERT_EQ(ParseContentRange(c.text, range), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(range.first, c.first) << c.text;
    EXPECT_EQ(range.last, c.last) << c.text;
    EXPECT_EQ(range.complete, c.complete) << c.text;
  }
}

TEST(PlanBody, Table) {
  struct Case {
    std::int32_t status;
    std::int64_t offset;
    const char* range;
    BodyPlan want;
  } cases[] = {
      {200, 0, "", BodyPlan::Append},
      {0, 0, "", BodyPlan::Append},        // no status (not HTTP): nothing on disk to protect
      {200, 100, "", BodyPlan::FromZero},  // a full body to a range request
      {0, 100, "", BodyPlan::FromZero},
      {206, 100, "bytes 100-199/200", BodyPlan::Append},
      {206, 100, "bytes 100-199/*", BodyPlan::Append},
      {206, 100, "bytes 0-199/200", BodyPlan::FromZero},
      {206, 100, "bytes 50-199/200", BodyPlan::Refetch},   // not where the file stops
      {206, 100, "bytes 100-149/200", BodyPlan::Refetch},  // stops before the end
      {206, 100, "nonsense", BodyPlan::Refetch},
      {206, 0, "bytes 0-199/200", BodyPlan::Append},
      {416, 200, "", BodyPlan::Refetch},  // the bytes on disk cannot be continued
      {416, 0, "", BodyPlan::Refuse},
      {404, 0, "", BodyPlan::Refuse},
      {404, 100, "", BodyPlan::Refuse},
      {500, 100, "", BodyPlan::Refuse},
      {503, 0, "", BodyPlan::Refuse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlanBody(c.status, c.offset, c.range), c.want)
        << c.status << " " << c.offset << " " << c.range;
  }
}

TEST(ParseContentLength, Table) {
  struct Case {
    const char* text;
    std::int64_t want;
  } cases[] = {
      {"0", 0},
      {"102400", 102400},
      {" 512 ", 512},
      {"2147483647", 2147483647},
      {"3000000000", 3000000000LL},  // wrapped negative in a 32-bit figure
      {"4294967296", 4294967296LL},  // wrapped to 0 in a 32-bit number query
      {"99999999999999999999", INT64_MAX},
      {"", -1},
      {"-1", -1},
      {"+5", -1},
      {"12x", -1},
      {"1 2", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseContentLength(c.text), c.want) << c.text;
}

TEST(FullFileLength, Table) {
  constexpr std::int64_t kNone = -1;
  struct Case {
    const char* name;
    std::int32_t status;
    const char* range;
    std::int64_t contentLength;
    LengthCheck check;
    std::int32_t full;
  } cases[] = {
      {"whole file", 200, "", 512000, LengthCheck::Usable, 512000},
      {"empty file", 200, "", 0, LengthCheck::Usable, 0},
      {"no length", 200, "", kNone, LengthCheck::Missing, -1},
      {"largest", 200, "", 2147483647, LengthCheck::Usable, 2147483647},
      {"2 GiB", 200, "", 2147483648LL, LengthCheck::TooLarge, -1},
      {"3 GB", 200, "", 3000000000LL, LengthCheck::TooLarge, -1},
      {"range with its length", 206, "bytes 200000-511999/512000", 312000, LengthCheck::Usable,
       512000},
      {"range, chunked", 206, "bytes 200000-511999/512000", kNone, LengthCheck::Usable, 512000},
      {"range of unknown file", 206, "bytes 100-199/*", 100, LengthCheck::Usable, 200},
      {"lengths disagree", 206, "bytes 200000-511999/512000", 1000, LengthCheck::Disagrees, -1},
      {"range longer than its length", 206, "bytes 0-99/100", 101, LengthCheck::Disagrees, -1},
      {"range past 2 GiB", 206, "bytes 2000000000-2999999999/3000000000", 1000000000,
       LengthCheck::TooLarge, -1},
      {"resume plus rest past 2 GiB", 206, "bytes 2147483000-2147483647/2147483648", 648,
       LengthCheck::TooLarge, -1},
      {"range unreadable", 206, "bytes */512000", 100, LengthCheck::Missing, -1},
      // The largest numbers a header can carry: no sum or length overflows on the way.
      {"range to the largest end", 206, "bytes 0-9223372036854775807/*", kNone,
       LengthCheck::TooLarge, -1},
      {"range to the largest end, its length", 206, "bytes 0-9223372036854775807/*", INT64_MAX,
       LengthCheck::Disagrees, -1},
      {"range to the largest end, one byte", 206, "bytes 9223372036854775807-9223372036854775807/*",
       1, LengthCheck::TooLarge, -1},
      {"largest range of a file of the largest length", 206,
       "bytes 0-9223372036854775806/9223372036854775807", INT64_MAX, LengthCheck::TooLarge, -1},
      {"range end past the largest", 206, "bytes 0-9223372036854775808/*", kNone,
       LengthCheck::Missing, -1},
      {"largest length", 200, "", INT64_MAX, LengthCheck::TooLarge, -1},
      {"zero length of a one-byte range", 206, "bytes 5-5/10", 0, LengthCheck::Disagrees, -1},
      {"unknown file to the largest 32-bit end", 206, "bytes 100-2147483646/*", kNone,
       LengthCheck::Usable, 2147483647},
      {"unknown file past the largest 32-bit end", 206, "bytes 100-2147483647/*", kNone,
       LengthCheck::TooLarge, -1},
  };
  for (const Case& c : cases) {
    FileLength got = FullFileLength(c.status, c.range, c.contentLength);
    EXPECT_EQ(got.check, c.check) << c.name;
    EXPECT_EQ(got.full, c.full) << c.name;
  }
}

TEST(DownloadFigures, PercentAndSpeed) {
  EXPECT_EQ(DownloadPercent(0, 1000), 0);
  EXPECT_EQ(DownloadPercent(9, 1000), 0);
  EXPECT_EQ(DownloadPercent(999, 1000), 99);
  EXPECT_EQ(DownloadPercent(1000, 1000), 100);
  EXPECT_EQ(DownloadPercent(2147483647LL, 2147483647), 100);  // no 32-bit overflow
  EXPECT_EQ(DownloadPercent(0, 0), 100);  // an empty total: nothing left, and no division
  EXPECT_EQ(DownloadPercent(5, 0), 100);
  // A failure never reads as the file in place.
  EXPECT_EQ(FailurePercent(0, 1000), 0);
  EXPECT_EQ(FailurePercent(999, 1000), 99);
  EXPECT_EQ(FailurePercent(1000, 1000), 99);
  EXPECT_EQ(FailurePercent(0, 0), 99);
  EXPECT_EQ(FailurePercent(2147483647LL, 2147483647), 99);

  EXPECT_EQ(DownloadSpeed(1024, 1000, 1000), 0);  // no millisecond passed
  EXPECT_EQ(DownloadSpeed(1024 * 1000, 0, 1000), 1000);
  EXPECT_EQ(DownloadSpeed(1536, 0, 1000), 2);                   // 1.5 KB/s rounds half away
  EXPECT_EQ(DownloadSpeed(1024, 0xFFFFFF00u, 0x000002E8u), 1);  // tick counter wrapped
}

}  // namespace

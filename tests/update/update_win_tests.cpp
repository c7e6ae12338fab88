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

Text FieldOf(const Text& scenario, const char* start, const char* end) {
  return TextBetween(ReadFileText(Published(scenario + "\\version.txt")), start, end);
}

TEST(VerifyFileSignature, OnlyTheSignedFileUnderTheTrustedKey) {
  const Text file = Published("update\\New.exe");
  const Text signature = FieldOf("update", "下一版本签名=", "下一版本签名结束");
  const Text otherSignature = FieldOf("other-key", "下一版本签名=", "下一版本签名结束");
  const Text key = TextLeft(ReadFileText(ProgramDirectory() + "\\test.pub.hex"), 128);
  const Text otherKey = TextLeft(ReadFileText(Published("untrusted-key\\release.pub.hex")), 128);
  ASSERT_EQ(TextLength(signature), 128);
  ASSERT_EQ(TextLength(key), 128);

  // A copy with one byte changed in its middle.
  const Text changed = ConcatTexts(ProgramDirectory(), "\\changed.exe");
  Text bytes = ReadFileText(file);
  ASSERT_GT(bytes.size(), 1000u);
  bytes[bytes.size() / 2] ^= 1;
  std::ofstream(WideFromText(changed).c_str(), std::ios::binary) << bytes;

  Text flipped = signature;
  flipped[70] = flipped[70] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    Text path, signature, key;
    bool expected;
  };
  const Case cases[] = {
      {"good", file, signature, key, true},
      {"lower-case digits", file, ToLowerCase(signature), key, true},
      {"file changed", changed, signature, key, false},
      {"signature changed", file, flipped, key, false},
      {"signed with another key", file, otherSignature, key, false},
      {"another trusted key", file, signature, otherKey, false},
      {"no key in the build", file, signature, "", false},
      {"no signature", file, "", key, false},
      {"short signature", file, TextLeft(signature, 127), key, false},
      {"no file", Published("update\\absent.exe"), signature, key, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VerifyFileSignature(c.path, c.signature, c.key), c.expected) << c.name;
  }
  DeleteFileW(WideFromText(changed).c_str());
}

}  // namespace

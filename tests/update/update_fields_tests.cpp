/*
 * Tests the update code's text handling without a network: marker extraction, the two fetch stages
 * against an in-memory fake host, file names, version order, release records and claims, address
 * splitting and hex decoding. The fake's documents and its list of asked addresses are globals
 * shared by the stage tests, so each test resets them. ReadVersionInfo runs before
 * ReadDownloadInfo. The second stage is given only the fields and the fetch function, so every
 * address it fetches must come from what the first stage left in the fields.
 */
#include <gtest/gtest.h>

#include <map>

#include "update/update.h"

namespace {

// One TextBetween case: name labels a failure, and expected is the result for source, start and
// end.
struct BetweenCase {
  const char* name;
  Text source, start, end, expected;
};

// The search takes the first start marker and the first end marker after it. The bytes between are
// kept exactly. So "最新版本=x 最新版本=V2最新版本END" gives "x 最新版本=V2": a later start marker does not
// restart the search, and a missing end gives "".
TEST(TextBetween, Cases) {
  const BetweenCase cases[] = {
      {"plain field", "最新版本=V1.3最新版本END", "最新版本=", "最新版本END", "V1.3"},
      {"trailing space kept", "最新版本=V1.2 最新版本END", "最新版本=", "最新版本END", "V1.2 "},
      {"first of two fields wins", "最新版本=V1.3最新版本END\r\n最新版本=V9最新版本END",
       "最新版本=", "最新版本END", "V1.3"},
      {"no end marker", "最新版本=V1.3\r\n", "最新版本=", "最新版本END", ""},
      {"end marker right after start", "最新版本=最新版本END", "最新版本=", "最新版本END", ""},
      {"end marker only before start", "最新版本END 最新版本=V1.3", "最新版本=", "最新版本END", ""},
      {"no start marker", "V1.3最新版本END", "最新版本=", "最新版本END", ""},
      {"empty source", "", "最新版本=", "最新版本END", ""},
      {"first start counts though incomplete", "最新版本=x 最新版本=V2最新版本END",
       "最新版本=", "最新版本END", "x 最新版本=V2"},
      {"line breaks kept", "更新地址=\r\nhttp://h/\r\n更新地址END", "更新地址=", "更新地址END",
       "\r\nhttp://h/\r\n"},
      {"link without leading space not seen", "<a href=\"http://a/v.txt\">点此下载", " <a href=\"",
       "\">点此下载", ""},
      {"first link is another one: HTML included",
       "<p> <a href=\"x.html\">首页</a> <a href=\"http://h/v.txt\">点此下载</a>", " <a href=\"",
       "\">点此下载", "x.html\">首页</a> <a href=\"http://h/v.txt"},
      {"any character before the download link", "x<a href=\"http://h/N.exe\">点此下载",
       "<a href=\"", "\">点此下载", "http://h/N.exe"},
      {"entities and escapes stay", "最新版本=V&amp;%41最新版本END", "最新版本=", "最新版本END",
       "V&amp;%41"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextBetween(c.source, c.start, c.end), c.expected) << c.name;
  }
}

// Lengths are in bytes, not characters. "最新版本=" is four two-byte characters plus "=", so 9, and
// "下一版本名字结束" is eight characters, so 16.
TEST(TextBetween, MarkersAreGbkBytes) {
  EXPECT_EQ(TextLength(" <a href=\""), 10);
  EXPECT_EQ(TextLength("\">点此下载"), 10);
  EXPECT_EQ(TextLength("最新版本="), 9);
  EXPECT_EQ(TextLength("最新版本END"), 11);
  EXPECT_EQ(TextLength("下一版本名字="), 13);
  EXPECT_EQ(TextLength("下一版本名字结束"), 16);
}

// The documents of a fake update host, and the addresses asked for.
std::map<Text, Text> documents;
// Every address passed to FakeFetch, in order, including empty ones, so tests can check exactly
// which fetches a stage made.
std::vector<Text> asked;
// Returns the stored document, or an empty Text for an address not in the map, which stands for an
// unreachable host.
Text FakeFetch(const Text& address) {
  asked.push_back(address);
  auto found = documents.find(address);
  return found == documents.end() ? Text() : found->second;
}

// The first address the version stage asks for with the host "h:81", as the asked list below
// confirms.
const char kLink[] = "http://h:81/%E7%89%88%E6%9C%AC.txt";

// Chain of documents: the first page links to v.txt with " <a href=\"", v.txt holds the release
// fields and the update address, and d.html holds the download link.
TEST(UpdateStages, ReadsEveryFieldFromItsDocument) {
  documents = {
      {kLink, "<html> <a href=\"http://h:81/v.txt\">点此下载</a>"},
      {"http://h:81/v.txt",
       "下一版本签名=AB下一版本签名结束 下一版本名字=\\New.exe下一版本名字结束\r\n"
       "更新地址=http://h:81/d.html更新地址END 最新版本=V1.3最新版本END"},
      {"http://h:81/d.html", "<a href=\"http://h:81/New.exe\">点此下载</a>"},
  };
  asked.clear();
  // The tests index these fields from 1 through 10.
  ValueArray<Text> fields(10);
  ReadVersionInfo(fields, "h:81", FakeFetch);
  EXPECT_EQ(fields[kVersionTextAddress], "http://h:81/v.txt");
  EXPECT_EQ(fields[kLatestVersion], "V1.3");
  // After stage one only kLink and v.txt were asked for, so d.html waits for ReadDownloadInfo.
  EXPECT_EQ(asked.size(), 2u) << "the download page is fetched only in the download stage";
  ReadDownloadInfo(fields, FakeFetch);
  EXPECT_EQ(fields[kUpdateAddress], "http://h:81/d.html");
  EXPECT_EQ(fields[kDownloadAddress], "http://h:81/New.exe");
  // The field keeps its leading "\"; stripping it is UpdateFileName's job.
  EXPECT_EQ(fields[kFileName], "\\New.exe");
  EXPECT_EQ(fields[kSignature], "AB");
  EXPECT_EQ(asked, (std::vector<Text>{kLink, "http://h:81/v.txt", "http://h:81/d.html"}));
  // Index 10 is never filled by either stage.
  EXPECT_EQ(fields[10], "");
}

// Every fetch returns "", so each field a stage writes is overwritten with "" and no stale value
// survives.
TEST(UpdateStages, UnreachableHostGivesEmptyFieldsAndNoFurtherTraffic) {
  documents.clear();
  asked.clear();
  ValueArray<Text> fields(10);
  for (int i = 1; i <= 10; ++i) fields[i] = "stale";
  ReadVersionInfo(fields, "h:81", FakeFetch);
  ReadDownloadInfo(fields, FakeFetch);
  // Only 1 to 9 are checked; index 10 is left as "stale" by both stages.
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(fields[i], "") << "element " << i;
  // Empty addresses are "fetched" without traffic: the fake sees them, FetchText sends nothing.
  EXPECT_EQ(asked, (std::vector<Text>{kLink, "", ""}));
}

// A version text that claims a release of this file name field, all else well formed.
Text VersionTextNaming(const Text& fileNameField) {
  // Length 5, a 64-digit digest and a 128-digit signature are all well formed, so only the name
  // field decides whether a claim is made.
  return ConcatTexts(ConcatTexts("最新版本=V1.3最新版本END\r\n下一版本名字=", fileNameField,
                                 "下一版本名字结束\r\n下一版本长度=5下一版本长度结束\r\n"),
                     ConcatTexts("下一版本摘要=", Text(64, '0'), "下一版本摘要结束\r\n"),
                     ConcatTexts("下一版本签名=", Text(128, 'a'), "下一版本签名结束\r\n"));
}

// The file name as the update takes it from the version text: the claim's name, which it
// joins to the program's folder with one "\"; only a plain name makes a claim.
TEST(ReadReleaseClaim, OnlyPlainFileNames) {
  struct Case {
    Text field, expected;
  };
  // The cases refuse separators beyond one leading "\", drive prefixes, "." and "..", wildcard and
  // control characters, and a trailing dot or space. They also refuse reserved device names such
  // as NUL, COM1 or lpt9, with or without an extension and in any case. COM0 and CONSOLE are not
  // reserved and pass.
  const Case cases[] = {
      {"New.exe", "New.exe"},
      {"\\New.exe", "New.exe"},
      {"新版.exe", "新版.exe"},
      {"My New.exe", "My New.exe"},
      {"", ""},
      {"\\", ""},
      {"\\\\New.exe", ""},
      {"..\\New.exe", ""},
      {"sub\\New.exe", ""},
      {"../New.exe", ""},
      {"C:New.exe", ""},
      {"C:\\Windows\\New.exe", ""},
      {"\\\\server\\share\\New.exe", ""},
      {".", ""},
      {"..", ""},
      {"\\..", ""},
      {"New*.exe", ""},
      {"New?.exe", ""},
      {"New\".exe", ""},
      {"New<>.exe", ""},
      {"New|.exe", ""},
      {"New\r\n.exe", ""},
      {"New\t.exe", ""},
      {"New.exe.", ""},
      {"New.exe ", ""},
      {"NUL", ""},
      {"con.exe", ""},
      {"COM1.exe", ""},
      {"lpt9", ""},
      {"COM0.exe", "COM0.exe"},
      {"CONSOLE.exe", "CONSOLE.exe"},
      // The update's own files of another release.
      {"New.exe.plinth-new", ""},
      {"New.exe.PLINTH-NEW", ""},
      {"New.exe.plinth-new.tmp", ""},
      {"New.exe.plinth-old", ""},
      {"New.plinth-new.exe", "New.plinth-new.exe"},
  };
  for (const auto& c : cases) {
    // A claim always has a name: "" stands for no claim.
    ReleaseClaim claim;
    // An empty name stands for a refused claim, since an accepted claim never has an empty
    // fileName.
    Text name = ReadReleaseClaim(VersionTextNaming(c.field), claim) ? claim.fileName : Text();
    EXPECT_EQ(name, c.expected) << "field: " << c.field;
  }
}

// Each name holds 0x5C only as the trail byte of a two-byte character. A check that took every
// 0x5C for a separator would refuse them, yet the claim keeps them whole.
TEST(ReadReleaseClaim, SecondByteOfGbkCharacterIsNoSeparator) {
  // GBK characters whose second byte is 0x5C, the byte of "\".
  const Text names[] = {"\x95\x5C.exe", "\xD5\x5C\xD5\x5C.exe"};
  for (const auto& name : names) {
    ReleaseClaim claim;
    ASSERT_TRUE(ReadReleaseClaim(VersionTextNaming(name), claim));
    EXPECT_EQ(claim.fileName, name);
  }
}

// One leading separator is dropped; anything that is then not a plain name gives "".
TEST(UpdateFileName, TheFieldWithoutItsLeadingSeparator) {
  EXPECT_EQ(UpdateFileName("\\New.exe"), "New.exe");
  EXPECT_EQ(UpdateFileName("New.exe"), "New.exe");
  EXPECT_EQ(UpdateFileName("..\\New.exe"), "");
}

// Numbers are compared, not texts, so "V1.10" beats "V1.3" because 10 > 3. A missing part equals
// zero, so "V1.2.0" ties "V1.2", and "V1.02" equals "V1.2".
TEST(IsNewerVersion, OrdersNumberByNumber) {
  struct Case {
    Text candidate, current;
    bool newer;
  };
  const Case cases[] = {
      {"V1.3", "V1.2", true},
      {"V1.10", "V1.3", true},  // numbers, not texts
      {"V1.10", "V1.9", true},
      {"V1.2", "V1.10", false},
      {"V2", "V1.2", true},
      {"V1.2.1", "V1.2", true},
      {"V1.2", "V1.2", false},
      {"V1.2.0", "V1.2", false},  // the same version
      {"V1.02", "V1.2", false},
      {"V1.1", "V1.2", false},
      {"V0.9", "V1.2", false},
      {"V999999999", "V1.2", true},
      // Texts that cannot be ordered are never newer.
      {"v1.3", "V1.2", false},
      {"V1.3 ", "V1.2", false},
      {" V1.3", "V1.2", false},
      {"V1.3a", "V1.2", false},
      {"V1..3", "V1.2", false},
      {"V1.3.", "V1.2", false},
      {"V.3", "V1.2", false},
      {"V", "V1.2", false},
      {"1.3", "V1.2", false},
      {"", "V1.2", false},
      {"V1.-3", "V1.2", false},
      {"V1000000000", "V1.2", false},  // ten digits
      {"V1.3\r\n", "V1.2", false},
      {"V１.3", "V1.2", false},  // a full-width digit
      {"V1.3", "", false},       // nor newer than a version that cannot be ordered
      {"V1.3", "v1.2", false},
  };
  // Any malformed text on either side, including nine-plus-one digits, a full-width digit or a
  // trailing line end, makes the answer false.
  for (const auto& c : cases) {
    EXPECT_EQ(IsNewerVersion(c.candidate, c.current), c.newer)
        << c.candidate << " after " << c.current;
  }
}

// Byte i of the digest is i * 9, so it starts 00 09 12 1b and its hex is checked in lower case. A
// length of 3000000000 does not fit in 32 bits and must still print whole.
TEST(ReleaseRecord, OneLinePerFieldAndNoValueHoldsALineEnd) {
  std::array<std::uint8_t, 32> digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 9);
  EXPECT_EQ(ReleaseRecord("PlinthwoodX5", "V1.3", "新版.exe", 3000000000LL, digest),
            "PlinthwoodX5 release 1\n"
            "product=PlinthwoodX5\n"
            "version=V1.3\n"
            "file=新版.exe\n"
            "length=3000000000\n"
            "sha256=0009121b242d363f48515a636c757e879099a2abb4bdc6cfd8e1eaf3fc050e17\n");
  // A value with a line end could make two records of the same bytes: none is made.
  EXPECT_EQ(ReleaseRecord("PlinthwoodX5", "V1.3\nfile=x", "New.exe", 1, digest), "");
  // A carriage return is refused like a newline.
  EXPECT_EQ(ReleaseRecord("PlinthwoodX5", "V1.3", "New.exe\r", 1, digest), "");
  // The explicit length keeps the NUL inside the Text; it is refused like a line end.
  EXPECT_EQ(ReleaseRecord("PlinthwoodX5", Text("V1.3\0", 5), "New.exe", 1, digest), "");
}

// Only http and https count, in any letter case, and only with "://" right at the start.
TEST(IsWebAddress, SchemeDecides) {
  struct Case {
    Text address;
    bool expected;
  };
  const Case cases[] = {
      {"http://h/New.exe", true}, {"https://h/New.exe", true},
      {"HTTP://h/New.exe", true}, {"file:///C:/x.exe", false},
      {"ftp://h/New.exe", false}, {"\\\\server\\New.exe", false},
      {"C:\\New.exe", false},     {"", false},
      {" http://h/", false},      {"http:/h/New.exe", false},
      {"httpx://h/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWebAddress(c.address), c.expected) << c.address;
}

// Default ports are 80 and 443, and the path defaults to "/". A query is kept and a fragment
// dropped, and "user:password@" is split off before the host.
TEST(SplitAddress, Parts) {
  struct Case {
    Text address;
    bool secure;
    Text host;
    int port;
    Text user, password, path;
  };
  const Case cases[] = {
      {"http://h/%E7%89%88.txt", false, "h", 80, "", "", "/%E7%89%88.txt"},
      {"https://h/a", true, "h", 443, "", "", "/a"},
      {"http://127.0.0.1:8123/a/b?x=1#frag", false, "127.0.0.1", 8123, "", "", "/a/b?x=1"},
      {"http://u:p@h:81/a", false, "h", 81, "u", "p", "/a"},
      {"http://u@h", false, "h", 80, "u", "", "/"},
      {"http://h#frag", false, "h", 80, "", "", "/"},
      {"http://h?q", false, "h", 80, "", "", "/?q"},
      {"http://h/a b", false, "h", 80, "", "", "/a b"},
  };
  for (const auto& c : cases) {
    AddressParts parts;
    ASSERT_TRUE(SplitAddress(c.address, parts)) << c.address;
    EXPECT_EQ(parts.secure, c.secure) << c.address;
    EXPECT_EQ(parts.host, c.host) << c.address;
    EXPECT_EQ(parts.port, c.port) << c.address;
    EXPECT_EQ(parts.userName, c.user) << c.address;
    EXPECT_EQ(parts.password, c.password) << c.address;
    EXPECT_EQ(parts.path, c.path) << c.address;
  }
  // Refused: an empty host, port 0 or above 65535, a port with a non-digit, another scheme, or an
  // empty address.
  const Text bad[] = {
      "http://", "http://:80/", "http://h:0/", "http://h:65536/", "http://h:8x/", "ftp://h/", ""};
  for (const auto& address : bad) {
    AddressParts parts;
    EXPECT_FALSE(SplitAddress(address, parts)) << address;
  }
}

// 4 + 120 + 4 = 128 digits fill 64 bytes, and either letter case is read.
TEST(BytesFromHex, ExactlyOneHundredTwentyEightDigits) {
  std::array<std::uint8_t, 64> bytes{};
  Text good = "00ff" + Text(120, 'a') + "A0B1";
  ASSERT_TRUE(BytesFromHex(good, bytes));
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(bytes[62], 0xA0);
  EXPECT_EQ(bytes[63], 0xB1);
  // Each bad text is 127 or 129 digits long, or 128 characters holding a "g", a space or "\r\n".
  const Text bad[] = {"",
                      good.substr(1),
                      good + "0",
                      good.substr(0, 127) + "g",
                      " " + good.substr(1),
                      good.substr(0, 126) + "\r\n"};
  for (const auto& hex : bad) EXPECT_FALSE(BytesFromHex(hex, bytes)) << hex;
}

// The release as the version text claims it: every value the signature covers, each in a
// field of its own, and a claim only when all of them are there and well formed.
TEST(ReadReleaseClaim, AllSignedValuesOrNone) {
  // A 64-digit digest in mixed case; the claim's sha256 holds it as 32 bytes.
  const Text digest = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
  const Text signature(128, 'a');
  auto text = [&](const Text& version, const Text& name, const Text& length, const Text& sha) {
    return ConcatTexts(ConcatTexts("最新版本=", version, "最新版本END\r\n下一版本名字=", name,
                                   "下一版本名字结束\r\n下一版本长度=", length),
                       ConcatTexts("下一版本长度结束\r\n下一版本摘要=", sha,
                                   "下一版本摘要结束\r\n下一版本签名=", signature),
                       "下一版本签名结束\r\n");
  };
  ReleaseClaim claim;
  ASSERT_TRUE(ReadReleaseClaim(text("V1.3", "\\New.exe", "123456", digest), claim));
  EXPECT_EQ(claim.version, "V1.3");
  EXPECT_EQ(claim.fileName, "New.exe") << "the plain name, without its leading separator";
  EXPECT_EQ(claim.length, 123456);
  EXPECT_EQ(claim.sha256[0], 0x00);
  EXPECT_EQ(claim.sha256[31], 0xFF);
  EXPECT_EQ(claim.signatureHex, signature);
  std::array<std::uint8_t, 32> sha{};
  sha[1] = 0x11;
  // The claim's record is the release record for the product PlinthwoodX5 built from the claim's
  // values.
  EXPECT_EQ(ClaimRecord({"V1.3", "New.exe", 7, sha, signature}),
            ReleaseRecord("PlinthwoodX5", "V1.3", "New.exe", 7, sha));

  struct Case {
    const char* name;
    Text versionText;
  };
  // The length must be plain decimal digits, at most ten of them, and below 2147483647. So
  // "00000000001" is refused even though its value is 1.
  const Case refused[] = {
      {"no length", text("V1.3", "New.exe", "", digest)},
      {"a sign", text("V1.3", "New.exe", "+5", digest)},
      {"a space", text("V1.3", "New.exe", "5 ", digest)},
      {"hexadecimal", text("V1.3", "New.exe", "0x10", digest)},
      {"2 GiB, more than a download holds", text("V1.3", "New.exe", "2147483647", digest)},
      {"11 digits", text("V1.3", "New.exe", "00000000001", digest)},
      {"short digest", text("V1.3", "New.exe", "5", TextLeft(digest, 63))},
      {"long digest", text("V1.3", "New.exe", "5", digest + "0")},
      {"digest not hex", text("V1.3", "New.exe", "5", TextLeft(digest, 63) + "g")},
      {"no version", text("", "New.exe", "5", digest)},
      {"a path for a name", text("V1.3", "..\\New.exe", "5", digest)},
      {"a staged name", text("V1.3", "New.exe.plinth-new", "5", digest)},
      {"a probe name", text("V1.3", "New.exe.plinth-probe", "5", digest)},
  };
  for (const auto& c : refused) {
    ReleaseClaim none;
    EXPECT_FALSE(ReadReleaseClaim(c.versionText, none)) << c.name;
  }
  // 2147483646 is the largest length accepted, and 0 is accepted.
  EXPECT_EQ(ReleaseLengthFromText("2147483646"), 2147483646);
  EXPECT_EQ(ReleaseLengthFromText("0"), 0);
}

// A ".plinth-new" part in any case marks a name, with or without extensions after it.
// ".plinth-old", ".tmp" alone and "plinth-new" with no dot before it do not.
TEST(IsStagedOrPartialName, TheUpdatesOwnDownloadFiles) {
  for (const char* name : {"New.exe.plinth-new", "a.PLINTH-NEW.tmp", "x.exe.plinth-new.tmp",
                           "x.exe.plinth-new.tmp.validator"}) {
    EXPECT_TRUE(IsStagedOrPartialName(name)) << name;
  }
  for (const char* name : {"New.exe", "New.exe.plinth-old", "New.exe.tmp", "plinth-new.exe"}) {
    EXPECT_FALSE(IsStagedOrPartialName(name)) << name;
  }
}

// The array size sets the digit count: 64 digits fill 32 bytes, and 128 digits that would fill a
// signature are refused here.
TEST(BytesFromHex, ExactlySixtyFourDigitsForADigest) {
  std::array<std::uint8_t, 32> bytes{};
  Text good = "00ff" + Text(56, 'a') + "A0B1";
  ASSERT_TRUE(BytesFromHex(good, bytes));
  EXPECT_EQ(bytes[1], 0xFF);
  EXPECT_EQ(bytes[31], 0xB1);
  for (const auto& hex : {good.substr(1), good + "0", Text(128, '0')}) {
    EXPECT_FALSE(BytesFromHex(hex, bytes)) << hex;
  }
}

}  // namespace

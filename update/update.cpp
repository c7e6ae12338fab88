/*
 * Cuts the update's fields out of fetched documents and checks every outside value before it is
 * used. ReadVersionInfo and ReadDownloadInfo chain fetches into a shared field array, each address
 * cut by TextBetween from the document fetched before it. ReadReleaseClaim gathers the signed
 * values into a ReleaseClaim, and ReleaseRecord turns them into the exact bytes the signature
 * covers. IsNewerVersion orders version texts, and SplitAddress and the hex readers parse
 * addresses and keys; these three, like ReadReleaseClaim, write their output only after the whole
 * input has passed.
 */
#include "update/update.h"

#include "http/download_plan.h"

#include <vector>

namespace {

// The markers, GBK bytes through the execution character set.
const char kLinkStart[] = " <a href=\"";
const char kLinkEnd[] = "\">点此下载";
const char kVersionStart[] = "最新版本=";
const char kVersionEnd[] = "最新版本END";
const char kUpdateAddressStart[] = "更新地址=";
const char kUpdateAddressEnd[] = "更新地址END";
const char kDownloadLinkStart[] = "<a href=\"";
const char kFileNameStart[] = "下一版本名字=";
const char kFileNameEnd[] = "下一版本名字结束";
const char kSignatureStart[] = "下一版本签名=";
const char kSignatureEnd[] = "下一版本签名结束";
const char kLengthStart[] = "下一版本长度=";
const char kLengthEnd[] = "下一版本长度结束";
const char kDigestStart[] = "下一版本摘要=";
const char kDigestEnd[] = "下一版本摘要结束";

bool StartsWithIgnoringCase(const Text& text, const Text& prefix) {
  return CompareTexts(TextLeft(text, TextLength(prefix)), prefix, false) == 0;
}

bool EndsWithIgnoringCase(const Text& text, const Text& suffix) {
  return TextLength(text) >= TextLength(suffix) &&
         CompareTexts(TextRight(text, TextLength(suffix)), suffix, false) == 0;
}

// The value 0 to 15 of one hexadecimal digit in either case; -1 for any other character, which
// HexBytes treats as a failure.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const char kStagedSuffix[] = ".plinth-new";
const char kSetAsideSuffix[] = ".plinth-old";
const char kProbeSuffix[] = ".plinth-probe";
const char kReleaseProduct[] = "PlinthwoodX5";

Text LinkPageAddress(const Text& host) {
  return ConcatTexts("http://", host, "/%E7%89%88%E6%9C%AC.txt");
}

// Positions are 1-based, with 0 for a missing marker: for "A=xyEND" with markers "A=" and "END",
// start is 1, rest is "xyEND" from position 3, end is 3, and the field is the 2 bytes "xy".
Text TextBetween(const Text& source, const Text& startMarker, const Text& endMarker) {
  int start = FindText(source, startMarker);
  // Without the start marker there is no field, even where an end marker stands.
  if (start < 1) return Text();
  Text rest = TextMiddle(source, start + TextLength(startMarker), TextLength(source));
  int end = FindText(rest, endMarker);
  // An end marker at position 1 means an empty field, which also gives "".
  return end > 1 ? TextLeft(rest, end - 1) : Text();
}

// Each fetch takes an address cut from the document before it, so one failed fetch leaves every
// later field empty.
void ReadVersionInfo(ValueArray<Text>& fields, const Text& host, const TextFetcher& fetch) {
  fields[kLinkPage] = fetch(LinkPageAddress(host));
  fields[kVersionTextAddress] = TextBetween(fields[kLinkPage], kLinkStart, kLinkEnd);
  fields[kVersionText] = fetch(fields[kVersionTextAddress]);
  fields[kLatestVersion] = TextBetween(fields[kVersionText], kVersionStart, kVersionEnd);
}

// Reads from the version text that ReadVersionInfo stored, so it must run after that stage.
void ReadDownloadInfo(ValueArray<Text>& fields, const TextFetcher& fetch) {
  fields[kUpdateAddress] =
      TextBetween(fields[kVersionText], kUpdateAddressStart, kUpdateAddressEnd);
  fields[kDownloadPage] = fetch(fields[kUpdateAddress]);
  fields[kDownloadAddress] = TextBetween(fields[kDownloadPage], kDownloadLinkStart, kLinkEnd);
  fields[kFileName] = TextBetween(fields[kVersionText], kFileNameStart, kFileNameEnd);
  fields[kSignature] = TextBetween(fields[kVersionText], kSignatureStart, kSignatureEnd);
}

Text UpdateFileName(const Text& fileNameField) {
  // TextMiddle from position 2 drops one leading backslash; a second one stays and fails the
  // plain-name check.
  Text name = TextLeft(fileNameField, 1) == "\\"
                  ? TextMiddle(fileNameField, 2, TextLength(fileNameField))
                  : fileNameField;
  // A plain name of the program's folder, by the same rule as a name the download takes from
  // an address.
  if (!IsPlainFileName(name)) return Text();
  // A release never takes the name of another release's staged, partial or set-aside file.
  if (IsStagedOrPartialName(name) || EndsWithIgnoringCase(name, kSetAsideSuffix) ||
      EndsWithIgnoringCase(name, kProbeSuffix)) {
    return Text();
  }
  return name;
}

bool IsStagedOrPartialName(const Text& name) {
  // The three names of one download: the staged file, its partial file and that file's validator,
  // each matched at the end of the name in any letter case.
  const Text partial = ConcatTexts(kStagedSuffix, kPartialSuffix);
  for (const Text& own : {Text(kStagedSuffix), partial, ConcatTexts(partial, kValidatorSuffix)}) {
    if (EndsWithIgnoringCase(name, own)) return true;
  }
  return false;
}

namespace {

// The numbers of a version text, or false when it has not the form "V" n ("." n)*.
bool VersionNumbers(const Text& version, std::vector<std::int64_t>& numbers) {
  // An empty text or a lone "V" is rejected before the loop.
  if (version.size() < 2 || version[0] != 'V') return false;
  numbers.clear();
  std::int64_t value = 0;
  int digits = 0;
  for (std::size_t i = 1; i <= version.size(); ++i) {
    // One step past the end reads a dot, which flushes the last number: "V1.10" gives 1 and 10. A
    // text ending in a dot meets a second dot with no digits and fails, as does "V1..2".
    char c = i < version.size() ? version[i] : '.';
    if (c >= '0' && c <= '9') {
      if (++digits > 9) return false;
      value = value * 10 + (c - '0');
    } else if (c == '.' && digits > 0) {
      numbers.push_back(value);
      value = 0;
      digits = 0;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsNewerVersion(const Text& candidate, const Text& current) {
  std::vector<std::int64_t> a, b;
  if (!VersionNumbers(candidate, a) || !VersionNumbers(current, b)) return false;
  // Runs over the longer list with a missing number as 0: V1.10 against V1.9 stops at 10 > 9;
  // V1.10 against V1.10.0 finds no difference and is not newer.
  for (std::size_t i = 0; i < a.size() || i < b.size(); ++i) {
    std::int64_t x = i < a.size() ? a[i] : 0;
    std::int64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

Text ReleaseRecord(const Text& product, const Text& version, const Text& fileName,
                   std::int64_t length, const std::array<std::uint8_t, 32>& sha256) {
  for (const Text* value : {&product, &version, &fileName}) {
    // The three-byte Text holds the zero byte, at which a plain literal would end.
    if (value->find_first_of(Text("\r\n\0", 3)) != Text::npos) return Text();
  }
  static const char kHex[] = "0123456789abcdef";
  Text digest;
  // Each byte gives two lower-case digits, high nibble first: 0xAB becomes "ab".
  for (std::uint8_t byte : sha256) {
    digest += kHex[byte >> 4];
    digest += kHex[byte & 15];
  }
  // Any change to the order, names or line endings here changes the signed bytes, so existing
  // signatures no longer verify.
  return ConcatTexts("PlinthwoodX5 release 1\n", "product=", product, "\n", "version=", version,
                     "\n", "file=", fileName, "\n", "length=", NumberToText(length), "\n",
                     "sha256=", digest, "\n");
}

Text ClaimRecord(const ReleaseClaim& claim) {
  return ReleaseRecord(kReleaseProduct, claim.version, claim.fileName, claim.length, claim.sha256);
}

std::int64_t ReleaseLengthFromText(const Text& text) {
  // Ten digits at most keep the value inside int64 before the limit check; a sign or a space gives
  // -1.
  if (text.empty() || text.size() > 10) return -1;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value < kLargestFileBytes ? value : -1;
}

bool ReadReleaseClaim(const Text& versionText, ReleaseClaim& claim) {
  // Filled locally and copied out only when every field has passed, so a failure leaves the
  // caller's claim as it was. The signature text is not checked here.
  ReleaseClaim read;
  read.version = TextBetween(versionText, kVersionStart, kVersionEnd);
  read.fileName = UpdateFileName(TextBetween(versionText, kFileNameStart, kFileNameEnd));
  read.length = ReleaseLengthFromText(TextBetween(versionText, kLengthStart, kLengthEnd));
  read.signatureHex = TextBetween(versionText, kSignatureStart, kSignatureEnd);
  if (read.version.empty() || read.fileName.empty() || read.length < 0 ||
      !BytesFromHex(TextBetween(versionText, kDigestStart, kDigestEnd), read.sha256)) {
    return false;
  }
  claim = read;
  return true;
}

bool IsWebAddress(const Text& address) {
  return StartsWithIgnoringCase(address, "http://") || StartsWithIgnoringCase(address, "https://");
}

bool SplitAddress(const Text& address, AddressParts& parts) {
  AddressParts out;
  Text rest;
  if (StartsWithIgnoringCase(address, "http://")) {
    rest = address.substr(7);
    out.port = 80;
  } else if (StartsWithIgnoringCase(address, "https://")) {
    rest = address.substr(8);
    out.secure = true;
    out.port = 443;
  } else {
    return false;
  }
  // The host part ends at the first "/", "?" or "#"; a query right after the host becomes the path
  // "/?q" once the slash is added.
  std::size_t authorityEnd = rest.find_first_of("/?#");
  Text authority = rest.substr(0, authorityEnd);
  Text path = authorityEnd == Text::npos ? Text() : rest.substr(authorityEnd);
  path = path.substr(0, path.find('#'));  // a fragment is never sent
  if (path.empty() || path[0] != '/') path.insert(0, "/");
  out.path = path;

  // The last "@" splits off the user part, so an "@" inside the password stays in it; the first
  // ":" of that part separates user name and password.
  std::size_t at = authority.rfind('@');
  if (at != Text::npos) {
    Text user = authority.substr(0, at);
    std::size_t colon = user.find(':');
    out.userName = user.substr(0, colon);
    if (colon != Text::npos) out.password = user.substr(colon + 1);
    authority = authority.substr(at + 1);
  }
  // The last ":" starts the port: "host:8080" gives 8080, while "host:", port 0 or a port past
  // 65535 fails the whole address.
  std::size_t colon = authority.rfind(':');
  if (colon != Text::npos) {
    Text port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    int value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    out.port = value;
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return false;
  out.host = authority;
  parts = out;
  return true;
}

namespace {

template <std::size_t N>
bool HexBytes(const Text& hex, std::array<std::uint8_t, N>& out) {
  // Two digits per byte: "0aff" fills a 2-byte array with 0x0a and 0xff, written out only once
  // every pair is valid.
  if (hex.size() != 2 * N) return false;
  std::array<std::uint8_t, N> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    int high = HexDigit(hex[2 * i]);
    int low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  out = bytes;
  return true;
}

}  // namespace

bool BytesFromHex(const Text& hex, std::array<std::uint8_t, 64>& out) {
  return HexBytes(hex, out);
}

bool BytesFromHex(const Text& hex, std::array<std::uint8_t, 32>& out) {
  return HexBytes(hex, out);
}

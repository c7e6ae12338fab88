#include "update/update.h"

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

bool StartsWithIgnoringCase(const Text& text, const Text& prefix) {
  return CompareTexts(TextLeft(text, TextLength(prefix)), prefix, false) == 0;
}

bool IsReservedDeviceName(const Text& name) {
  // CON, NUL, COM1, ... open a device in any folder, with or without an extension.
  int dot = FindText(name, ".");
  Text stem = ToUpperCase(dot > 0 ? TextLeft(name, dot - 1) : name);
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (stem == device) return true;
  }
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Text LinkPageAddress(const Text& host) {
  return ConcatTexts("http://", host, "/%E7%89%88%E6%9C%AC.txt");
}

Text TextBetween(const Text& source, const Text& startMarker, const Text& endMarker) {
  int start = FindText(source, startMarker);
  // Without the start marker there is no field, even where an end marker stands.
  if (start < 1) return Text();
  Text rest = TextMiddle(source, start + TextLength(startMarker), TextLength(source));
  int end = FindText(rest, endMarker);
  return end > 1 ? TextLeft(rest, end - 1) : Text();
}

void ReadVersionInfo(ValueArray<Text>& fields, const Text& host, TextFetcher fetch) {
  fields[kLinkPage] = fetch(LinkPageAddress(host));
  fields[kVersionTextAddress] = TextBetween(fields[kLinkPage], kLinkStart, kLinkEnd);
  fields[kVersionText] = fetch(fields[kVersionTextAddress]);
  fields[kLatestVersion] = TextBetween(fields[kVersionText], kVersionStart, kVersionEnd);
}

void ReadDownloadInfo(ValueArray<Text>& fields, TextFetcher fetch) {
  fields[kUpdateAddress] =
      TextBetween(fields[kVersionText], kUpdateAddressStart, kUpdateAddressEnd);
  fields[kDownloadPage] = fetch(fields[kUpdateAddress]);
  fields[kDownloadAddress] = TextBetween(fields[kDownloadPage], kDownloadLinkStart, kLinkEnd);
  fields[kFileName] = TextBetween(fields[kVersionText], kFileNameStart, kFileNameEnd);
  fields[kSignature] = TextBetween(fields[kVersionText], kSignatureStart, kSignatureEnd);
}

Text UpdateTargetPath(const Text& programDirectory, const Text& fileNameField) {
  Text name = TextLeft(fileNameField, 1) == "\\"
                  ? TextMiddle(fileNameField, 2, TextLength(fileNameField))
                  : fileNameField;
  if (name.empty() || name == "." || name == ".." || programDirectory.empty()) return Text();
  // FindText steps by characters, so the second byte of a GBK character never matches.
  for (const char* bad : {"\\", "/", ":", "*", "?", "\"", "<", ">", "|"}) {
    if (FindText(name, bad) != -1) return Text();
  }
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return Text();
  }
  // Windows drops trailing dots and spaces, which would make another name of this one.
  if (name.back() == '.' || name.back() == ' ' || IsReservedDeviceName(name)) return Text();
  return ConcatTexts(programDirectory, "\\", name);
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
  std::size_t authorityEnd = rest.find_first_of("/?#");
  Text authority = rest.substr(0, authorityEnd);
  Text path = authorityEnd == Text::npos ? Text() : rest.substr(authorityEnd);
  path = path.substr(0, path.find('#'));  // a fragment is never sent
  if (path.empty() || path[0] != '/') path.insert(0, "/");
  out.path = path;

  std::size_t at = authority.rfind('@');
  if (at != Text::npos) {
    Text user = authority.substr(0, at);
    std::size_t colon = user.find(':');
    out.userName = user.substr(0, colon);
    if (colon != Text::npos) out.password = user.substr(colon + 1);
    authority = authority.substr(at + 1);
  }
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

bool BytesFromHex(const Text& hex, std::array<std::uint8_t, 64>& out) {
  if (hex.size() != 128) return false;
  std::array<std::uint8_t, 64> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    int high = HexDigit(hex[2 * i]);
    int low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  out = bytes;
  return true;
}

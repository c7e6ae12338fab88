#include "http/url_parts.h"

namespace page {
namespace {

const Text kScheme = "http://";

Text Absolute(const Text& address) {
  if (ToLowerCase(TextLeft(address, 7)) != kScheme) return ConcatTexts(kScheme, address);
  return address;
}

// The host with its port as given, before lower-casing.
Text HostWithPort(const Text& address) {
  if (CompareTexts(TextLeft(address, 7), kScheme, false) != 0) {
    int p = FindText(address, "/", 1, true);
    return p == -1 ? address : TextLeft(address, p - 1);
  }
  int p = FindText(address, "/", 8, true);
  return p == -1 ? TextRight(address, TextLength(address) - 7) : TextMiddle(address, 8, p - 8);
}

Text CutPort(const Text& host) {
  int q = FindText(host, ":");
  return q >= 1 ? TextLeft(host, q - 1) : host;
}

std::int32_t PortOf(const Text& hostWithPort) {
  int q = FindText(hostWithPort, ":");
  Text portText = q < 1 ? Text("80") : TextRight(hostWithPort, TextLength(hostWithPort) - q);
  return ToInteger(TextToNumber(portText));
}

// From the first "/" at or after where host occurs in the address.
Text PathAfter(const Text& address, const Text& host) {
  int a = FindText(address, host, 1, true);
  int b = FindText(address, "/", a, true);
  if (b == -1) return "/";
  return TextRight(address, TextLength(address) - b + 1);
}

}  // namespace

Text url_site(const Text& address) {
  Text a = Absolute(address);
  int p = FindText(a, "/", 8, true);
  return p == -1 ? a : TextLeft(a, p - 1);
}

Text url_folder(const Text& address) {
  Text a = Absolute(address);
  int p = FindTextBackward(a, "/", kWholeText, true);
  if (p <= 7) return ConcatTexts(a, "/");
  if (FindText(a, ".", p) != -1) return TextLeft(a, p);
  if (p != TextLength(a)) return ConcatTexts(a, "/");
  return a;
}

Text url_file_name(const Text& address) {
  int s = FindTextBackward(address, "/");
  int d = FindTextBackward(address, ".");
  if (d < s) return "";
  return TextRight(address, TextLength(address) - s);
}

Text url_host(const Text& address, bool withoutPort) {
  Text host = HostWithPort(address);
  if (withoutPort) host = CutPort(host);
  return ToLowerCase(host);
}

std::int32_t url_port(const Text& address) {
  return PortOf(HostWithPort(address));
}

Text url_path(const Text& address) {
  return PathAfter(address, url_host(address));
}

Text request_host(const Text& address, bool keepPort) {
  int s = FindText(address, kScheme);
  int start = s == -1 ? 1 : s + 7;
  int e = FindText(address, "/", start);
  Text host = e == -1 ? TextRight(address, TextLength(address) - start + 1)
                      : TextMiddle(address, start, e - start);
  if (!keepPort) host = CutPort(host);
  return ToLowerCase(host);
}

std::int32_t request_port(const Text& address) {
  return PortOf(request_host(address, true));
}

Text request_path(const Text& address) {
  return PathAfter(address, request_host(address, false));
}

}  // namespace page

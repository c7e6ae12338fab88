/*
 * Builds and reads the texts around a page request. Default headers are appended to the caller's,
 * and a request is checked before it goes out. An answer's raw header text is cut into lines with
 * the CR removed, and its cookies, status, named values, body length and redirect target are read
 * from those lines. FindText counts from 1 and gives -1 when nothing is found. Header names match
 * without case and only at a line's start.
 */
#include "http/request_text.h"

#include "http/url_parts.h"

const char kBrowserUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

namespace page {

namespace {

const Text kScheme = "http://";

// Every byte up to and including the space counts, so an address with a space in it is refused
// along with one holding CR or LF.
bool HasControlBytes(const Text& text) {
  for (unsigned char c : text) {
    if (c < 0x21 || c == 0x7F) return true;
  }
  return false;
}

bool IsHostByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// The host runs to the first colon. A port must be 1 to 5 digits with a value of 1 to 65535, so
// "h:8080" passes and "h:", "h:0" and ":80" fail.
bool IsAuthority(const Text& hostWithPort) {
  const std::size_t colon = hostWithPort.find(':');
  const Text host = hostWithPort.substr(0, colon);
  if (host.empty()) return false;
  for (unsigned char c : host) {
    if (!IsHostByte(c)) return false;
  }
  if (colon == Text::npos) return true;
  const Text port = hostWithPort.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  long number = 0;
  for (unsigned char c : port) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return number >= 1 && number <= 65535;
}

// The header lines of a raw header text, without their line ends.
std::vector<Text> HeaderLines(const Text& headerText) {
  // Splits at LF and drops one CR before it, so "A\r\n\r\nB" gives "A", "" and "B". A final line
  // end adds no empty line.
  std::vector<Text> lines;
  std::size_t start = 0;
  while (start < headerText.size()) {
    std::size_t lf = headerText.find('\n', start);
    std::size_t end = lf == Text::npos ? headerText.size() : lf;
    Text line = headerText.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = lf == Text::npos ? headerText.size() : lf + 1;
  }
  return lines;
}

// The text after "name:" when line is a header of that name, spaces trimmed.
bool HeaderOf(const Text& line, const Text& name, Text& value) {
  const Text head = ConcatTexts(name, ":");
  if (CompareTexts(TextLeft(line, TextLength(head)), head, false) != 0) return false;
  value = TrimSpaces(line.substr(head.size()));
  return true;
}

}  // namespace

const char kFormHeader[] = "Content-Type: application/x-www-form-urlencoded\r\n";

// A default counts as present when its name is found anywhere in the text, not only at a line's
// start. The Referer default is the requested address itself.
Text CompleteHeaders(const Text& headers, const Text& address) {
  Text out = headers;
  if (FindText(out, "Accept: ", 1, true) == -1)
    out +=
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
        "application/x-shockwave-flash, application/vnd.ms-excel, "
        "application/vnd.ms-powerpoint, application/msword, */*\r\n";
  if (FindText(out, "Referer: ", 1, true) == -1) out += ConcatTexts("Referer: ", address, "\r\n");
  if (FindText(out, "Accept-Language: ", 1, true) == -1) out += "Accept-Language: zh-cn\r\n";
  return out;
}

Text LengthHeader(const Text& postData) {
  return ConcatTexts("Content-Length: ", NumberToText(TextLength(postData)), "\r\n");
}

bool RequestAllowed(const Text& address, const Text& hostWithPort, const Text& method,
                    const Text& proxy) {
  if (HasControlBytes(address) || HasControlBytes(method)) return false;
  if (!RemoveAllSpaces(proxy).empty() && HasControlBytes(proxy)) return false;
  const bool plainHttp = CompareTexts(TextLeft(address, 7), kScheme, false) == 0;
  if (!plainHttp && address.find("://") != Text::npos) return false;
  return IsAuthority(hostWithPort);
}

std::vector<SetCookie> SetCookiesOf(const Text& headerText) {
  std::vector<SetCookie> cookies;
  for (const Text& line : HeaderLines(headerText)) {
    Text rest;
    if (!HeaderOf(line, "Set-Cookie", rest)) continue;
    // The position is 1-based: "a=1; path=/" has "=" at 2, giving the name "a" and the value "1;
    // path=/". Text without "=" becomes the value, with an empty name.
    int e = FindText(rest, "=");
    if (e == -1) {
      cookies.push_back({Text(), rest});
    } else {
      cookies.push_back({TextLeft(rest, e - 1), TextRight(rest, TextLength(rest) - e)});
    }
  }
  return cookies;
}

int StatusOf(const Text& headerText) {
  const std::vector<Text> lines = HeaderLines(headerText);
  if (lines.empty() || CompareTexts(TextLeft(lines[0], 5), "HTTP/", false) != 0) return 0;
  const std::size_t space = lines[0].find(' ');
  if (space == Text::npos) return 0;
  int status = 0;
  // At most three characters after the first space are read, and each must be a digit: "HTTP/1.1
  // 2x0" gives 0.
  for (std::size_t i = space + 1; i < lines[0].size() && i < space + 4; ++i) {
    const char c = lines[0][i];
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

Text HeaderValue(const Text& headerText, const Text& name) {
  const std::vector<Text> lines = HeaderLines(headerText);
  // Starting at 1 skips the status line. The first matching line wins.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    Text value;
    if (HeaderOf(lines[i], name, value)) return value;
  }
  return Text();
}

std::int64_t AnnouncedLength(const Text& headerText) {
  // Any Transfer-Encoding makes the length unknown. Fifteen digits at most keep the total within
  // 64 bits.
  if (!HeaderValue(headerText, "Transfer-Encoding").empty()) return -1;
  const Text value = HeaderValue(headerText, "Content-Length");
  if (value.empty() || value.size() > 15) return -1;
  std::int64_t length = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return -1;
    length = length * 10 + (c - '0');
  }
  return length;
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Text RedirectTarget(const Text& address, const Text& location) {
  if (location.empty()) return Text();
  if (CompareTexts(TextLeft(location, 7), kScheme, false) == 0)
    return ConcatTexts(kScheme, location.substr(7));
  if (TextLeft(location, 2) == "//") return ConcatTexts("http:", location);
  const std::size_t colon = location.find(':');
  const std::size_t slash = location.find('/');
  // A colon before the first slash, or with no slash at all, is read as a scheme, so "mailto:x"
  // and "h:81/x" both give "".
  if (colon != Text::npos && (slash == Text::npos || colon < slash)) return Text();  // a scheme
  if (location[0] == '/') return ConcatTexts(url_site(address), location);
  // Relative to the folder of the address's path, its query left out.
  const Text site = url_site(address);
  Text path = url_path(address);
  path = path.substr(0, path.find_first_of("?#"));
  return ConcatTexts(site, path.substr(0, path.rfind('/') + 1), location);
}

bool SameSite(const Text& a, const Text& b) {
  return url_host(a, true) == url_host(b, true) && url_port(a) == url_port(b);
}

}  // namespace page

#include "http/request_text.h"

const char kBrowserUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

namespace page {

const char kFormHeader[] = "Content-Type: application/x-www-form-urlencoded\r\n";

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

std::vector<SetCookie> SetCookiesOf(const Text& headerText) {
  const Text marker = "Set-Cookie: ";
  std::vector<SetCookie> cookies;
  if (FindText(headerText, marker, 1, true) == -1) return cookies;
  std::size_t start = 0;
  while (start < headerText.size()) {
    std::size_t lf = headerText.find('\n', start);
    std::size_t end = lf == Text::npos ? headerText.size() : lf;
    Text line = headerText.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = lf == Text::npos ? headerText.size() : lf + 1;
    if (FindText(line, marker, 1, true) == -1) continue;
    // The first 12 bytes go wherever the marker stood in the line.
    Text rest = TextRight(line, TextLength(line) - 12);
    int e = FindText(rest, "=");
    if (e == -1) {
      cookies.push_back({Text(), rest});
    } else {
      cookies.push_back({TextLeft(rest, e - 1), TextRight(rest, TextLength(rest) - e)});
    }
  }
  return cookies;
}

}  // namespace page

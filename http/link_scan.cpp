#include "http/link_scan.h"

#include "http/url_parts.h"

namespace page {
namespace {

struct Base {
  Text site;
  Text folder;
};

Text MakeAbsolute(const Text& address, const Base& base, bool keepMailto) {
  if (TextLeft(address, 1) == "/") return ConcatTexts(base.site, address);
  Text head = TextLeft(address, 7);
  if (keepMailto && head == "mailto:") return address;
  if (head != "http://") return ConcatTexts(base.folder, address);
  return address;
}

char ByteAtPosition(const Text& t, int position) {
  return position >= 1 && position <= TextLength(t) ? t[position - 1] : '\0';
}

// End of an attribute value starting at x: the first space or double quote, else a ">"
// that comes before the next "<". -1 rejects the value.
int ValueEnd(const Text& t, int x) {
  int space = FindText(t, " ", x);
  int quote = FindText(t, "\"", x);
  if (space != -1 && quote != -1) return space < quote ? space : quote;
  if (space != -1) return space;
  if (quote != -1) return quote;
  int close = FindText(t, ">", x);
  if (close == -1) return -1;
  int open = FindText(t, "<", x);
  if (open == -1 || open < close) return -1;
  return close;
}

// The visible text: after the first ">" (from `from`) that is not followed by "<", up
// to the next "<".
Text LinkText(const Text& t, int from) {
  int close = FindText(t, ">", from);
  while (close != -1 && ByteAtPosition(t, close + 1) == '<') close = FindText(t, ">", close + 1);
  if (close == -1) return "";
  int open = FindText(t, "<", close);
  return open == -1 ? Text() : TextMiddle(t, close + 1, open - close - 1);
}

Text ImageAddress(const Text& t, const Base& base) {
  int img = FindText(t, "<img", 1, true);
  if (img == -1) return "";
  int src = FindText(t, "src=", img, true);
  if (src == -1) return "";
  int z = ByteAtPosition(t, src + 4) == '"' ? src + 4 : src + 3;
  int x = z + 1;
  int end = ValueEnd(t, x);
  if (end == -1) return "";
  if (FindText(t, ">", z) < end) return "";
  return MakeAbsolute(TextMiddle(t, x, end - x), base, false);
}

// One a element with its "</a>"; false when it is rejected.
bool ReadElement(const Text& t, const Base& base, LinkRecord& record) {
  int w = FindText(t, "=");
  if (w == -1) return false;
  if (ByteAtPosition(t, w + 1) == '"') ++w;
  int x = w + 1;
  int end = ValueEnd(t, x);
  if (end == -1) return false;
  if (FindText(t, ">") < end) return false;
  record.address = MakeAbsolute(TextMiddle(t, x, end - w - 1), base, true);
  record.text = LinkText(t, w + 1);
  record.image = ImageAddress(t, base);
  return true;
}

// A-Z as a-z in every byte. The tags sought are ASCII and start after a byte below 0x80,
// so a case-sensitive search of this copy finds what a search ignoring case finds in
// the page; folding once keeps the scan linear on long pages.
Text FoldedCase(const Text& page) {
  Text folded = page;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

}  // namespace

ValueArray<LinkRecord> ScanLinks(const Text& page, const Text& pageAddress) {
  const Base base{url_site(pageAddress), url_folder(pageAddress)};
  const Text folded = FoldedCase(page);
  ValueArray<LinkRecord> links;
  int e = 0;
  for (;;) {
    int o = FindText(folded, "<a", e + 1);
    if (o == -1) break;
    e = FindText(folded, "</a>", o);
    if (e == -1) break;
    LinkRecord record;
    if (ReadElement(TextMiddle(page, o, e - o + 4), base, record)) links.Append(record);
  }
  return links;
}

}  // namespace page

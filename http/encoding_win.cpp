// The UTF-8 flavour of the percent-escapes: GBK texts go through UTF-16 to UTF-8 and
// back. Every Text is GBK, so code page 936 is used whatever the system's ANSI page is.
#include <windows.h>

#include <string>

#include "http/http_class.h"
#include "http/percent.h"
#include "text/win/win.h"

namespace {

constexpr UINT kGbk = 936;

// A sizing pass with no buffer comes first, then a filling pass. Passing the explicit length
// rather than -1 keeps a terminating null out of the count, and a count of 0 or less gives an
// empty result.
std::string Utf8FromWide(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int wideCount = static_cast<int>(wide.size());
  int byteCount =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideCount, nullptr, 0, nullptr, nullptr);
  if (byteCount <= 0) return std::string();
  std::string utf8(static_cast<std::size_t>(byteCount), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideCount, utf8.data(), byteCount, nullptr, nullptr);
  return utf8;
}

// Same two passes as Utf8FromWide, counted in UTF-16 units.
std::wstring WideFromUtf8(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int byteCount = static_cast<int>(utf8.size());
  int wideCount = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), byteCount, nullptr, 0);
  if (wideCount <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(wideCount), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), byteCount, wide.data(), wideCount);
  return wide;
}

// WC_COMPOSITECHECK first turns a base character plus a combining mark into its precomposed form,
// so the pair can map to one GBK character.
Text GbkFromWide(const std::wstring& wide) {
  if (wide.empty()) return Text();
  const int wideCount = static_cast<int>(wide.size());
  int byteCount = WideCharToMultiByte(kGbk, WC_COMPOSITECHECK, wide.data(), wideCount, nullptr, 0,
                                      nullptr, nullptr);
  if (byteCount <= 0) return Text();
  std::string gbk(static_cast<std::size_t>(byteCount), '\0');
  WideCharToMultiByte(kGbk, WC_COMPOSITECHECK, wide.data(), wideCount, gbk.data(), byteCount,
                      nullptr, nullptr);
  return BytesToText(gbk.data(), gbk.size());
}

}  // namespace

// GBK bytes can't become UTF-8 directly, so UTF-16 sits between them. One Chinese character grows
// from two GBK bytes to three UTF-8 bytes before escaping.
Text HTTP类::url_encode_utf8(const Text& text) {
  return page::PercentEncode(Utf8FromWide(WideFromText(text)));
}

// The steps run in reverse order: unescape to UTF-8 bytes, widen to UTF-16, then narrow to GBK.
Text HTTP类::url_decode_utf8(const Text& text) {
  return GbkFromWide(WideFromUtf8(page::PercentDecode(text)));
}

#include "http/percent.h"

namespace page {
namespace {

bool IsKept(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= 'a' && byte <= 'z');
}

// Value of a digit looked up in "0123456789ABCDEF" after upper-casing: its index, or
// -2 when it is not in the table (not found is -1, minus one).
int DigitValue(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return -2;
}

}  // namespace

Text PercentEncode(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  Text out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (IsKept(byte)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 0x0F]);
    }
  }
  return out;
}

Text PercentDecode(std::string_view text) {
  const std::size_t n = text.size();
  Text out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    int high = i + 1 < n ? DigitValue(static_cast<unsigned char>(text[i + 1])) : 0;
    int low = i + 2 < n ? DigitValue(static_cast<unsigned char>(text[i + 2])) : 0;
    i += 2;
    unsigned byte = static_cast<unsigned>(high * 16 + low) & 0xFFu;
    if (byte != 0) out.push_back(static_cast<char>(byte));
  }
  return out;
}

}  // namespace page

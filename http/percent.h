// Percent-escapes as web addresses and form data use them: every byte except the
// ASCII digits and letters becomes "%" and two upper-case hexadecimal digits.
#pragma once

#include <string_view>

#include "text/text.h"

namespace page {

// The escaped form of the bytes (of a GBK text, or of a UTF-8 form of one).
Text PercentEncode(std::string_view bytes);
// The bytes behind the escapes. A "%" takes the next two bytes whatever they are (a
// digit outside 0-9A-F counts -2, a missing one 0) and a resulting zero byte is dropped.
Text PercentDecode(std::string_view text);

inline Text url_encode(const Text& text) {
  return PercentEncode(text);
}
inline Text url_decode(const Text& text) {
  return PercentDecode(text);
}

}  // namespace page

// TextToNumber, ReadNumberPrefix and ToInteger against a regular expression of the
// accepted syntax and the C library's strtod/strtoll (this harness runs in the C locale).
#include <cmath>
#include <regex>

#include "tests/text/fuzz_input.h"

namespace {

Text NaiveFullWidth(const Text& text) {
  Text out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char a = text[i];
    const unsigned char b = i + 1 < text.size() ? text[i + 1] : 0;
    if (a < 0x80 || b == 0) {
      out += text[i];
      continue;
    }
    ++i;
    if (a == 0xA3 && b >= 0xA1 && b <= 0xFE) {
      out += static_cast<char>(b - 0x80);
    } else if (a == 0xA1 && b == 0xA1) {
      out += ' ';
    } else if (a == 0xA1 && b == 0xAB) {
      out += '~';
    } else if (a == 0xA1 && (b == 0xEE || b == 0xEF)) {
      out += '*';
    } else {
      out += static_cast<char>(a);
      out += static_cast<char>(b);
    }
  }
  return out;
}

double NaiveRead(const Text& text) {
  static const std::regex number(
      "^[ \\t\\n\\v\\f\\r]*([+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+))([eEdD][+-]?[0-9]+)?");
  std::smatch match;
  if (!std::regex_search(text, match, number)) return 0;
  std::string clean = match[1].str();
  if (match[3].matched) clean += "e" + match[3].str().substr(1);
  return std::strtod(clean.c_str(), nullptr);
}

long long NaiveInteger(const Text& text) {
  static const std::regex integer("^[ \\t\\n\\v\\f\\r]*[+-]?[0-9]+");
  std::smatch match;
  if (!std::regex_search(text, match, integer)) return 0;
  const long long value = std::strtoll(match[0].str().c_str(), nullptr, 10);
  return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value;
}

bool SameReal(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 300) return 0;  // std::regex recurses per character
  FuzzInput input(data, size);
  const Text text = input.TakeText();
  const Text mapped = NaiveFullWidth(text);

  const double got = TextToNumber(text);
  const double expected = NaiveRead(mapped);
  FUZZ_CHECK(SameReal(got, expected), "TextToNumber(\"%s\") = %.17g, expected %.17g",
             Printable(text).c_str(), got, expected);
  const double prefix = ReadNumberPrefix(text);
  const double prefixExpected = NaiveRead(text);
  FUZZ_CHECK(SameReal(prefix, prefixExpected), "ReadNumberPrefix(\"%s\") = %.17g, expected %.17g",
             Printable(text).c_str(), prefix, prefixExpected);
  const long long integer = ToInteger(text);
  const long long integerExpected = NaiveInteger(mapped);
  FUZZ_CHECK(integer == integerExpected, "ToInteger(\"%s\") = %lld, expected %lld",
             Printable(text).c_str(), integer, integerExpected);
  return 0;
}

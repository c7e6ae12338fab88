// TextToNumber, ReadNumberPrefix and ToInteger against a plain reading of the accepted
// syntax and the C library's strtod/strtoll (this harness runs in the C locale).
#include <cmath>
#include <cstring>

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

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Leading white space as isspace knows it in the C locale.
std::size_t SkipWhite(const Text& text) {
  std::size_t at = 0;
  while (at < text.size() && std::strchr(" \t\n\v\f\r", text[at]) != nullptr && text[at] != 0) ++at;
  return at;
}

// The accepted syntax, read by hand (a regular expression took most of each run's time):
// white space, then [+-]?([0-9]+\.?[0-9]*|\.[0-9]+), then an optional exponent
// [eEdD][+-]?[0-9]+ (d and D as e); strtod gives the value of the clean text; 0 when no
// number starts the text.
double NaiveRead(const Text& text) {
  std::size_t at = SkipWhite(text);
  std::string clean;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) clean += text[at++];
  std::size_t digits = 0;
  while (at < text.size() && IsDigit(text[at])) clean += text[at++], ++digits;
  if (at < text.size() && text[at] == '.') {
    std::size_t fraction = 0;
    clean += text[at++];
    while (at < text.size() && IsDigit(text[at])) clean += text[at++], ++fraction;
    if (digits == 0 && fraction == 0) return 0;
  } else if (digits == 0) {
    return 0;
  }
  if (at < text.size() && std::strchr("eEdD", text[at]) != nullptr && text[at] != 0) {
    std::size_t e = at + 1;
    std::string exponent = "e";
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) exponent += text[e++];
    std::size_t expDigits = 0;
    while (e < text.size() && IsDigit(text[e])) exponent += text[e++], ++expDigits;
    if (expDigits > 0) clean += exponent;
  }
  return std::strtod(clean.c_str(), nullptr);
}

// White space, [+-]?[0-9]+, clamped to 32 bits; 0 when no integer starts the text.
long long NaiveInteger(const Text& text) {
  std::size_t at = SkipWhite(text);
  std::size_t from = at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  if (at >= text.size() || !IsDigit(text[at])) return 0;
  while (at < text.size() && IsDigit(text[at])) ++at;
  const long long value = std::strtoll(text.substr(from, at - from).c_str(), nullptr, 10);
  return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value;
}

bool SameReal(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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

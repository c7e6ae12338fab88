// The exact double <-> decimal conversions against the standard library's std::to_chars and
// std::from_chars, which are exact too: rounding to 1 to 17 digits, reading back the
// shortest and the 17-digit texts, reading digit texts of any length, and reading the
// exact halfway points between neighbouring doubles and texts just above and below them.
#include <charconv>
#include <cmath>

#include "tests/text/fuzz_input.h"
#include "text/decimal.h"

namespace {

// The double that std::from_chars reads, or the infinity or zero that a value out of its
// range rounds to (from_chars then leaves the value alone).
double ReferenceRead(const Text& text) {
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    value = std::strtod(text.c_str(), nullptr);  // glibc's strtod: exact too
  }
  return value;
}

bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void CheckRead(const Text& text) {
  const double got = ReadNumberPrefix(text);
  const double expected = ReferenceRead(text);
  FUZZ_CHECK(SameBits(got, expected), "ReadNumberPrefix(\"%.300s\") = %a, expected %a",
             text.c_str(), got, expected);
}

// The exact decimal of a long double (which holds every midpoint of two doubles).
Text ExactText(long double value) {
  static char buffer[1000];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 800);
  Text text(buffer, result.ptr);
  const std::size_t e = text.find('e');
  Text mantissa = text.substr(0, e);
  while (mantissa.back() == '0') mantissa.pop_back();
  return mantissa + text.substr(e);
}

void CheckRounding(double value, int significant) {
  const RoundedDecimal got = RoundToSignificantDigits(value, significant);
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::scientific, significant - 1);
  const Text text(buffer, result.ptr);
  const std::size_t e = text.find('e');
  Text digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  const int exponent = std::atoi(text.c_str() + e + 1);
  FUZZ_CHECK(std::to_string(got.digits) == digits && got.exponent == exponent,
             "RoundToSignificantDigits(%a, %d) = %llu e%d, expected %s", value, significant,
             static_cast<unsigned long long>(got.digits), got.exponent, text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::uint8_t mode = input.Take<std::uint8_t>();
  if (mode < 0x80) {
    // A double from its bits.
    const double value = std::fabs(input.Take<double>());
    if (!std::isfinite(value)) return 0;
    if (value != 0) CheckRounding(value, 1 + mode % 17);
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    CheckRead(Text(buffer, result.ptr));
    result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 16);
    CheckRead(Text(buffer, result.ptr));
    // The halfway point to the next double up, then just above and just below it (none above
    // the largest double).
    const double next = std::nextafter(value, HUGE_VAL);
    if (!std::isfinite(next)) return 0;
    const Text half = ExactText((static_cast<long double>(value) + next) / 2);
    CheckRead(half);
    const std::size_t e = half.find('e');
    CheckRead(half.substr(0, e) + Text(mode % 8 * 100, '0') + "1" + half.substr(e));
    Text below = half.substr(0, e);
    std::size_t last = below.size() - 1;
    while (below[last] == '0' || below[last] == '.') {
      if (below[last] == '0') below[last] = '9';
      --last;
    }
    below[last] = static_cast<char>(below[last] - 1);
    CheckRead(below + "9" + half.substr(e));
    return 0;
  }
  // A decimal text from the bytes: digits, perhaps a point and an exponent.
  Text text;
  if (mode & 1) text += '-';
  while (input.Left() > 2) {
    const std::uint8_t byte = input.Take<std::uint8_t>();
    if (byte >= 250 && text.find('.') == Text::npos) {
      text += '.';
    } else if (byte >= 240) {
      text += Text((byte - 238) * 20, '0');  // runs of zeros: long texts with few digits
    } else {
      text += static_cast<char>('0' + byte % 10);
    }
  }
  if (mode & 2) text += "e" + std::to_string(input.Take<std::int16_t>());
  CheckRead(text);
  return 0;
}

// Number conversions.
//
// Reals are written and read without printf/strtod: the C runtimes disagree on exponent
// digits ("1e+20" against "1e+020") and strtod follows the C locale's decimal point. The
// digits come from text/decimal.cpp, exact on every platform.
#include "text/text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "text/decimal.h"

namespace {

constexpr int kSignificantDigits = 13;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Full-width digits, signs, point and letters (0xA3 x) become ASCII; the full-width
// space, tilde and the two star forms become their ASCII counterparts.
Text MapFullWidth(const Text& text) {
  Text out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80 || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const unsigned char second = static_cast<unsigned char>(text[i + 1]);
    if (byte == 0xA3 && second >= 0xA1 && second <= 0xFE) {
      out.push_back(static_cast<char>(second - 0x80));
    } else if (byte == 0xA1 && second == 0xA1) {
      out.push_back(' ');
    } else if (byte == 0xA1 && second == 0xAB) {
      out.push_back('~');
    } else if (byte == 0xA1 && (second == 0xEE || second == 0xEF)) {
      out.push_back('*');
    } else {
      out.append(text, i, 2);
    }
    ++i;
  }
  return out;
}

template <class Integer>
Text IntegerText(Integer value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return Text(buffer, result.ptr);
}

// Strips trailing zeros of a fraction, and the point when nothing is left after it.
void StripFractionZeros(Text& digits) {
  if (digits.find('.') == Text::npos) return;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (!digits.empty() && digits.back() == '.') digits.pop_back();
}

}  // namespace

Text NumberToText(std::int32_t value) {
  return IntegerText(value);
}
Text NumberToText(std::uint8_t value) {
  return IntegerText(static_cast<unsigned>(value));
}
Text NumberToText(std::int64_t value) {
  return IntegerText(value);
}
Text NumberToText(const Text& text) {
  return text;
}
Text NumberToText(const ByteArray& bytes) {
  return BytesToText(bytes);
}

// "%.13g" with an exponent of at least three digits, so -0 keeps its sign; infinities and
// NaN, which no conversion here produces from text, are written "inf", "-inf", "nan".
Text NumberToText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0" : "0";

  const bool negative = std::signbit(value);
  const RoundedDecimal rounded = RoundToSignificantDigits(std::fabs(value), kSignificantDigits);
  const Text digits = IntegerText(rounded.digits);
  const int exponent = rounded.exponent;

  Text out = negative ? "-" : "";
  if (exponent >= -4 && exponent < kSignificantDigits) {
    Text fixed;
    if (exponent < 0) {
      fixed = "0." + Text(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
      fixed = digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
              digits.substr(static_cast<std::size_t>(exponent) + 1);
    }
    StripFractionZeros(fixed);
    return out + fixed;
  }
  Text mantissa = digits.substr(0, 1) + "." + digits.substr(1);
  StripFractionZeros(mantissa);
  Text exponentDigits = IntegerText(exponent < 0 ? -exponent : exponent);
  if (exponentDigits.size() < 3) exponentDigits.insert(0, 3 - exponentDigits.size(), '0');
  return out + mantissa + (exponent < 0 ? "e-" : "e+") + exponentDigits;
}

double ReadNumberPrefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The digits without the point; each digit after the point lowers the exponent by one.
  Text digits;
  long long exponent = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      digits.push_back(text[i]);
      if (point) --exponent;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits.empty()) return 0;
  if (i < text.size() && std::strchr("eEdD", text[i]) != nullptr) {
    std::size_t j = i + 1;
    const bool negativeExponent = j < text.size() && text[j] == '-';
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    // Held below 10^15: far past any double, still far from overflowing with the
    // point's shift added.
    long long written = 0;
    for (; j < text.size() && IsDigit(text[j]); ++j) {
      if (written < 1000000000000000LL) written = written * 10 + (text[j] - '0');
    }
    exponent += negativeExponent ? -written : written;
  }
  return DecimalToReal(negative, digits, exponent);
}

double TextToNumber(const Text& text) {
  return ReadNumberPrefix(MapFullWidth(text));
}

std::int32_t ToInteger(std::uint8_t value) {
  return value;
}

std::int32_t ToInteger(double value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(RealToInteger(value)));
}

std::int32_t ToInteger(const Text& text) {
  const Text mapped = MapFullWidth(text);
  std::size_t i = 0;
  while (i < mapped.size() && IsWhiteSpace(mapped[i])) ++i;
  bool negative = false;
  if (i < mapped.size() && (mapped[i] == '+' || mapped[i] == '-')) negative = mapped[i++] == '-';
  // Saturates at the 32-bit limits, as strtol does with a 32-bit long.
  long long value = 0;
  for (; i < mapped.size() && IsDigit(mapped[i]); ++i) {
    value = value * 10 + (mapped[i] - '0');
    if (value > 2147483648LL) value = 2147483648LL;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<std::int32_t>(value);
}

std::int64_t RealToInteger(double value) {
  // [-2^63, 2^63): the range in which truncation fits; NaN fails both tests.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<std::int64_t>(value);
}

double IntegerDivide(double a, double b) {
  if (b == 0) FatalRuntimeError(0, "不能整除于零");
  return std::trunc(a / b);
}

double RoundNumber(double value, int places) {
  if (value == 0 || !std::isfinite(value)) return value == 0 ? 0 : value;
  const bool negative = value < 0;
  double magnitude = std::fabs(value);
  // 10^|places| correctly rounded on every platform, unlike pow() or a chain of
  // multiplications past 10^22.
  const unsigned steps =
      places < 0 ? 0u - static_cast<unsigned>(places) : static_cast<unsigned>(places);
  const double scale = DecimalToReal(false, "1", steps < 400 ? steps : 400);
  double scaled = places >= 0 ? magnitude * scale : magnitude / scale;
  if (!std::isfinite(scaled)) return value;  // far more places than a double holds
  scaled += 0.000000000001;
  double whole = std::floor(scaled);
  if (scaled - whole >= 0.5) whole += 1;
  double result = places >= 0 ? whole / scale : whole * scale;
  if (std::isnan(result)) result = 0;  // 0 * an infinite scale
  return negative ? -result : result;
}

Text IntegerToHexText(std::int32_t value) {
  char buffer[16];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::uint32_t>(value), 16);
  Text out(buffer, result.ptr);
  for (char& c : out) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

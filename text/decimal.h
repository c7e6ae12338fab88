// Exact conversions between doubles and decimal digits, for the number texts.
//
// Both directions work on the exact value with big-integer arithmetic, so they give the
// correctly rounded result (to nearest, halves to even) on every platform, without the
// C runtime's printf/strtod and without the large tables of the standard <charconv>.
#pragma once

#include <cstdint>
#include <string_view>

// A finite positive double rounded to `significant` (1 to 18) decimal digits:
// value ~ digits * 10^(exponent - significant + 1), digits having exactly `significant`
// digits; exponent is the decimal exponent of the first digit.
struct RoundedDecimal {
  std::uint64_t digits;
  int exponent;
};
RoundedDecimal RoundToSignificantDigits(double positive, int significant);

// The double nearest to digits * 10^exponent (digits: '0' to '9' only, any count), its sign
// given apart: too large gives an infinity, too small zero, both with the sign.
double DecimalToReal(bool negative, std::string_view digits, long long exponent);

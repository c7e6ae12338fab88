// Number conversions.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "text/text.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(NumberText, Integers) {
  EXPECT_EQ(NumberToText(std::int32_t{0}), "0");
  EXPECT_EQ(NumberToText(std::int32_t{-15}), "-15");
  EXPECT_EQ(NumberToText(std::int32_t{800000}), "800000");
  EXPECT_EQ(NumberToText(std::int32_t{INT32_MIN}), "-2147483648");
  EXPECT_EQ(NumberToText(std::uint8_t{255}), "255");
  EXPECT_EQ(NumberToText(std::int64_t{INT64_MIN}), "-9223372036854775808");
  EXPECT_EQ(NumberToText(Text("\xB0\xA1")), "\xB0\xA1");
}

// The same texts on every platform: three exponent digits, no C runtime involved.
TEST(NumberText, Reals) {
  struct Case {
    double value;
    const char* expected;
  } cases[] = {
      {1234.5, "1234.5"},
      {12345.0 / 10, "1234.5"},
      {0.1, "0.1"},
      {100.0, "100"},
      {-2.5, "-2.5"},
      {1.0 / 3, "0.3333333333333"},
      {1e20, "1e+020"},
      {0.00001, "1e-005"},
      {0.0001, "0.0001"},
      {9999999999999.0, "9999999999999"},
      {1e13, "1e+013"},
      {9999999999999.5, "1e+013"},  // rounding carries into the exponent
      {0.1 + 0.2, "0.3"},
      {123456789012345.0, "1.234567890123e+014"},
      {-1.5e-7, "-1.5e-007"},
      {1e300, "1e+300"},
      {DBL_MAX, "1.797693134862e+308"},
      {9.5367431640625e-07, "9.536743164062e-007"},  // 2^-20: a tie, to the even digit
      {10000000000005.0, "1e+013"},                  // a tie, to the even digit
      {10000000000015.0, "1.000000000002e+013"},     // a tie, to the even digit
      {4.76837158203125e-07, "4.768371582031e-007"},
      {DBL_MIN, "2.225073858507e-308"},
      {5e-324, "4.940656458412e-324"},
      {0.0, "0"},
      {-0.0, "-0"},  // as "%.13g" writes it
      {kInf, "inf"},
      {-kInf, "-inf"},
      {kNaN, "nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberToText(c.value), c.expected) << c.expected;
}

TEST(NumberRead, TextToNumber) {
  struct Case {
    Text text;
    double expected;
  } cases[] = {
      {"  12.5abc", 12.5},
      {"1d3", 1000},
      {"1D-2", 0.01},
      {"1E2", 100},
      {"-1.5e+2x", -150},
      {"0x1A", 0},
      {"", 0},
      {"\xA3\xB1\xA3\xB2\xA3\xB3", 123},           // full-width 123
      {"\xA3\xAD\xA3\xB1\xA3\xAE\xA3\xB5", -1.5},  // full-width -1.5
      {"\xA1\xA1"
       "42",
       42},  // full-width space is skipped
      {"\t\n\v\f\r 7", 7},
      {"+.5", 0.5},
      {"5.", 5},
      {".", 0},
      {"-", 0},
      {"1e", 1},
      {"1e+", 1},
      {"1.2.3", 1.2},
      {"12,5", 12},  // the C locale's decimal point plays no part
      {"inf", 0},
      {"nan", 0},
      {"1e999", kInf},
      {"-1e999", -kInf},
      {"1e-999", 0},
      {"0.000000000000000000000000001e-320", 0},
      {std::string(400, '9'), kInf},
      {"\xB0\xA1"
       "1",
       0},
      {"9007199254740993", 9007199254740992.0},  // halfway: to the even neighbour
      {"9007199254740995", 9007199254740996.0},
      {"9007199254740993.00000000000000000000000000001", 9007199254740994.0},
      {"1.7976931348623157e308", DBL_MAX},
      {"1.7976931348623158e308", DBL_MAX},
      {"1.7976931348623159e308", kInf},
      {"2.2250738585072011e-308", 2.2250738585072009e-308},  // the largest subnormal
      {"2.2250738585072012e-308", DBL_MIN},
      {"4.9406564584124654e-324", 5e-324},
      {"2.4703282292062328e-324", 5e-324},
      {"2.4703282292062327e-324", 0},
      {"-0", -0.0},
      {"0.1", 0.1},
      {"1e23", 1e23},
      {"8.98846567431158e307", 8.98846567431158e307},
      {"0." + std::string(500, '0') + "1e520", 1e19},
      {"1" + std::string(900, '0') + "e-900", 1},
  };
  for (const Case& c : cases) {
    const double got = TextToNumber(c.text);
    EXPECT_EQ(got, c.expected) << c.text;
    EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << c.text;
  }
  EXPECT_EQ(TextToNumber(2.5), 2.5);
  // The edit boxes read without the full-width mapping.
  EXPECT_EQ(ReadNumberPrefix("\xA3\xB1\xA3\xB2"), 0);
  EXPECT_EQ(ReadNumberPrefix(" 3d2"), 300);
}

// m * 2^exponent written out exactly ("<digits>e<decimal exponent>"), by schoolbook
// arithmetic on decimal digits, as a reference independent of the conversions.
std::string ExactDecimal(std::uint64_t m, int exponent) {
  std::vector<int> digits;  // least significant first
  for (; m != 0; m /= 10) digits.push_back(static_cast<int>(m % 10));
  const int factor = exponent > 0 ? 2 : 5;
  for (int i = 0; i < (exponent > 0 ? exponent : -exponent); ++i) {
    int carry = 0;
    for (int& d : digits) {
      const int product = d * factor + carry;
      d = product % 10;
      carry = product / 10;
    }
    if (carry != 0) digits.push_back(carry);
  }
  std::string text;
  for (auto d = digits.rbegin(); d != digits.rend(); ++d) text += static_cast<char>('0' + *d);
  return text + "e" + std::to_string(exponent > 0 ? 0 : exponent);
}

// Texts of exactly the halfway point between two neighbouring doubles (up to 767
// significant digits) go to the one with the even last bit; a 1 appended after a long run
// of zeros, far past the 800 digits that are read in full, tips them up, and a digit less
// tips them down.
TEST(NumberRead, HalfwayPoints) {
  struct Case {
    std::uint64_t mantissa;  // of the double below; 2m+1 is the halfway point
    int exponent;
  } cases[] = {
      {1, -1074},                             // between the two least subnormals
      {2, -1074},                             // even below: stays
      {(std::uint64_t{1} << 52) - 1, -1074},  // the largest subnormal and DBL_MIN
      {std::uint64_t{1} << 52, -1074},        // DBL_MIN and its neighbour
      {(std::uint64_t{1} << 53) - 1, 971},    // DBL_MAX and 2^1024: an infinity
      {std::uint64_t{1} << 52, -52},          // 1 and its neighbour
      {0x1999999999999A, -56},                // 0.1
      {(std::uint64_t{1} << 53) - 1, -1},
  };
  for (const Case& c : cases) {
    const double below = std::ldexp(static_cast<double>(c.mantissa), c.exponent);
    const double above = std::nextafter(below, kInf);
    const double even = (c.mantissa & 1) == 0 ? below : above;
    const std::string half = ExactDecimal(2 * c.mantissa + 1, c.exponent - 1);
    const std::size_t e = half.find('e');
    EXPECT_EQ(TextToNumber(half), even) << half;
    EXPECT_EQ(TextToNumber(half.substr(0, e) + "." + std::string(1000, '0') + "1" + half.substr(e)),
              above)
        << half;
    std::string less = half.substr(0, e);
    less.back() = static_cast<char>(less.back() - 1);  // the halfway point ends in 5
    EXPECT_EQ(TextToNumber(less + "." + std::string(1000, '9') + half.substr(e)), below) << half;
  }
}

TEST(NumberRead, ToInteger) {
  struct Case {
    Text text;
    std::int32_t expected;
  } cases[] = {
      {"  -42abc", -42},
      {"+7", 7},
      {"12.9", 12},
      {"1e3", 1},
      {"", 0},
      {"x1", 0},
      {"\xA3\xB1\xA3\xB2", 12},
      {"2147483647", INT32_MAX},
      {"99999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-99999999999", INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(ToInteger(c.text), c.expected) << c.text;
  EXPECT_EQ(ToInteger(std::uint8_t{200}), 200);
}

TEST(NumberConvert, TruncatesTowardZero) {
  struct Case {
    double value;
    std::int64_t expected;
  } cases[] = {
      {-2.9, -2},
      {2.9, 2},
      {1e20, INT64_MIN},
      {-1e20, INT64_MIN},
      {-9223372036854775808.0, INT64_MIN},             // in range: exactly the smallest
      {9223372036854774784.0, 9223372036854774784LL},  // largest double below 2^63
      {9223372036854775808.0, INT64_MIN},
      {kInf, INT64_MIN},
      {-kInf, INT64_MIN},
      {kNaN, INT64_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(RealToInteger(c.value), c.expected) << c.value;
  EXPECT_EQ(static_cast<std::int32_t>(RealToInteger(1e20)), 0);  // a 32-bit user gets 0

  EXPECT_EQ(ToInteger(-2.9), -2);
  EXPECT_EQ(ToInteger(3e9), static_cast<std::int32_t>(3000000000u));  // low 32 bits
  EXPECT_EQ(ToInteger(1e20), 0);
  EXPECT_EQ(ToInteger(kNaN), 0);
}

TEST(NumberArithmetic, IntegerDivide) {
  EXPECT_EQ(IntegerDivide(-7, 2), -3);
  EXPECT_EQ(IntegerDivide(7, 2), 3);
  EXPECT_EQ(IntegerDivide(100, 3, 2), 16);
  EXPECT_EQ(IntegerDivide(1, 3), 0);
}

TEST(NumberArithmetic, RoundNumber) {
  struct Case {
    double value;
    int places;
    double expected;
  } cases[] = {
      {2.5, 0, 3},      {-2.5, 0, -3},    {1.005, 2, 1.01},  // 100.49999999999999 + 1e-12
      {2.675, 2, 2.68}, {0.4, 0, 0},      {0, 3, 0},           {1234.5678, -2, 1200},
      {1250, -2, 1300}, {-0.45, 1, -0.5}, {1e300, 400, 1e300},  // more places than a double has
      {123, -400, 0},   {kInf, 2, kInf},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundNumber(c.value, c.places), c.expected) << c.value << " " << c.places;
  }
  EXPECT_TRUE(std::isnan(RoundNumber(kNaN)));
}

TEST(NumberText, HexAndBits) {
  EXPECT_EQ(IntegerToHexText(0), "0");
  EXPECT_EQ(IntegerToHexText(255), "FF");
  EXPECT_EQ(IntegerToHexText(-1), "FFFFFFFF");
  EXPECT_EQ(IntegerToHexText(INT32_MIN), "80000000");
  EXPECT_EQ(IntegerToHexText(0x72E1C8), "72E1C8");
  EXPECT_EQ(BitAnd(0xFF, 0x0F), 0x0F);
  EXPECT_EQ(BitAnd(0xFF, 0x0F, 0x3C), 0x0C);
}

}  // namespace

// NumberToText of a real against glibc's "%.13g" with the exponent widened to three
// digits, and a read back that must give the value rounded to 13 digits.
#include <cmath>

#include "tests/text/fuzz_input.h"

namespace {

// Writes "%.13g" and pads the exponent's digits after its sign to three, so 1e+20 becomes
// "1e+020". Every NaN gives "nan", so its sign plays no part.
Text NaiveRealText(double value) {
  if (std::isnan(value)) return "nan";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.13g", value);
  Text text = buffer;
  const std::size_t e = text.find('e');
  if (e != Text::npos) {
    // %g always writes a sign after 'e', so e + 2 is the first exponent digit.
    Text digits = text.substr(e + 2);
    while (digits.size() < 3) digits = "0" + digits;
    text = text.substr(0, e + 2) + digits;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const double value = input.Take<double>();
  const Text got = NumberToText(value);
  const Text expected = NaiveRealText(value);
  FUZZ_CHECK(got == expected, "NumberToText(%a) = \"%s\", expected \"%s\"", value, got.c_str(),
             expected.c_str());
  // The text holds 13 significant digits. Reading it back must give the value rounded the same way
  // by "%.12e" (one digit before the point and twelve after), then read by strtod.
  if (std::isfinite(value)) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.12e", value);
    const double back = TextToNumber(got);
    FUZZ_CHECK(back == std::strtod(buffer, nullptr), "TextToNumber(\"%s\") = %.17g, expected %s",
               got.c_str(), back, buffer);
  }
  // The next eight bytes test the integer overloads. Their low 32 bits test the 32-bit one, and
  // ToInteger must read that text back unchanged.
  const auto integer = input.Take<std::int64_t>();
  FUZZ_CHECK(NumberToText(integer) == std::to_string(integer), "NumberToText(%lld)",
             static_cast<long long>(integer));
  const auto small = static_cast<std::int32_t>(integer);
  FUZZ_CHECK(NumberToText(small) == std::to_string(small), "NumberToText(%d)", small);
  FUZZ_CHECK(ToInteger(NumberToText(small)) == small, "ToInteger(NumberToText(%d))", small);
  return 0;
}

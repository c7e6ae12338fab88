// RoundNumber against the rounding rule written out with the C library's strtod and modf.
// The power of ten comes from strtod: pow(10, 23) is one unit in the last place off.
#include <cmath>

#include "tests/text/fuzz_input.h"

namespace {

double NaiveRound(double x, int places) {
  if (x == 0) return 0;
  if (std::isnan(x) || std::isinf(x)) return x;
  const double sign = x < 0 ? -1 : 1;
  x = std::fabs(x);
  char power[24];
  std::snprintf(power, sizeof power, "1e%u",
                places < 0 ? 0u - static_cast<unsigned>(places) : static_cast<unsigned>(places));
  const double scale = std::strtod(power, nullptr);
  double scaled = places > 0 ? x * scale : places < 0 ? x / scale : x;
  if (std::isinf(scaled)) return sign * x;  // no digit of x lies that far right
  double whole;
  const double fraction = std::modf(scaled + 1e-12, &whole);
  if (fraction >= 0.5) whole += 1;
  double result = places > 0 ? whole / scale : places < 0 ? whole * scale : whole;
  if (std::isnan(result)) result = 0;
  return sign * result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::uint8_t mode = input.Take<std::uint8_t>();
  const double value = input.Take<double>();
  const int places = (mode & 1) ? input.Take<std::int32_t>() : input.Take<std::int8_t>() % 24;
  const double got = RoundNumber(value, places);
  const double expected = NaiveRound(value, places);
  FUZZ_CHECK(got == expected || (std::isnan(got) && std::isnan(expected)),
             "RoundNumber(%.17g, %d) = %.17g, expected %.17g", value, places, got, expected);
  return 0;
}

#include "ui/resource_values.h"

#include <cmath>

namespace {

std::int32_t Low32Bits(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

}  // namespace

Text GoldTextFromCounter(std::int32_t tenths) {
  return NumberToText(tenths / 10.0);
}

std::int32_t GoldTenthsFromText(const Text& boxText) {
  double tenths = TextToNumber(boxText) * 10.0;
  // A decimal tenth is rarely exact in binary: 2.3 * 10 is 22.999999999999996. A product
  // within a few units of its last place of a whole number is that whole number; a box holds
  // at most ten characters, so a real fraction of a tenth is far larger than this margin.
  double whole = std::nearbyint(tenths);
  if (std::fabs(tenths - whole) <= std::fabs(whole) * 1e-12) tenths = whole;
  return Low32Bits(RealToInteger(tenths));
}

std::int32_t CounterFromText(const Text& boxText) {
  return Low32Bits(RealToInteger(TextToNumber(boxText)));
}

bool IsAcceptedNumberChar(unsigned int charCode) {
  if (charCode < 32) return true;
  return (charCode >= '0' && charCode <= '9') || charCode == '-' || charCode == '.';
}

Text ReformattedNumberText(const Text& boxText) {
  double number = ReadNumberPrefix(boxText);
  // -0 too: a box never shows a signed zero.
  if (number == 0.0) return Text();
  return NumberToText(number);
}

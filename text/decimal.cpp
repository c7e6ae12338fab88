// Exact double <-> decimal conversions by big-integer arithmetic (see decimal.h).
//
// A double is M * 2^e with M below 2^53. Writing it rounds M * 2^e / 10^t to an integer;
// reading divides D * 10^E by a power of two chosen to leave a 64-bit quotient and then
// rounds that quotient, with the division's remainder as the sticky bit. The numbers stay
// below 2^4096: reading keeps at most 800 significant digits (the halfway points between
// doubles need at most 767) and settles a decimal exponent out of range beforehand.
#include "text/decimal.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kLimbCount = 132;  // 4224 bits
constexpr std::uint32_t kPow5To13 = 1220703125;
constexpr int kMaxDigits = 800;

class BigUnsigned {
 public:
  explicit BigUnsigned(std::uint64_t value) {
    while (value != 0) {
      limbs_[count_++] = static_cast<std::uint32_t>(value);
      value >>= 32;
    }
  }

  bool IsZero() const { return count_ == 0; }

  int BitLength() const {
    if (count_ == 0) return 0;
    int bits = 32 * (count_ - 1);
    for (std::uint32_t top = limbs_[count_ - 1]; top != 0; top >>= 1) ++bits;
    return bits;
  }

  // this = this * factor + addend
  void MultiplyAdd(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (int i = 0; i < count_; ++i) {
      carry += static_cast<std::uint64_t>(limbs_[i]) * factor;
      limbs_[i] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    if (carry != 0) limbs_[count_++] = static_cast<std::uint32_t>(carry);
  }

  void MultiplyPowerOf10(int count) {
    for (int left = count; left > 0; left -= 13) {
      std::uint32_t factor = kPow5To13;
      if (left < 13) {
        factor = 1;
        for (int i = 0; i < left; ++i) factor *= 5;
      }
      MultiplyAdd(factor, 0);
    }
    ShiftLeft(count);
  }

  void ShiftLeft(int bits) {
    if (count_ == 0 || bits == 0) return;
    const int whole = bits / 32;
    const int part = bits % 32;
    limbs_[count_] = 0;
    for (int i = count_; i >= 0; --i) {
      std::uint32_t limb = limbs_[i] << part;
      if (part != 0 && i > 0) limb |= limbs_[i - 1] >> (32 - part);
      limbs_[i + whole] = limb;
    }
    for (int i = 0; i < whole; ++i) limbs_[i] = 0;
    count_ += whole + 1;
    Trim();
  }

  void ShiftRightOne() {
    for (int i = 0; i < count_; ++i) {
      limbs_[i] = (limbs_[i] >> 1) | (i + 1 < count_ ? limbs_[i + 1] << 31 : 0);
    }
    Trim();
  }

  friend int Compare(const BigUnsigned& a, const BigUnsigned& b) {
    if (a.count_ != b.count_) return a.count_ < b.count_ ? -1 : 1;
    for (int i = a.count_ - 1; i >= 0; --i) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

  // this -= other, other not greater than this
  void Subtract(const BigUnsigned& other) {
    std::int64_t borrow = 0;
    for (int i = 0; i < count_; ++i) {
      std::int64_t difference =
          static_cast<std::int64_t>(limbs_[i]) - borrow - (i < other.count_ ? other.limbs_[i] : 0);
      borrow = difference < 0;
      limbs_[i] = static_cast<std::uint32_t>(difference + (borrow << 32));
    }
    Trim();
  }

 private:
  void Trim() {
    while (count_ > 0 && limbs_[count_ - 1] == 0) --count_;
  }

  std::uint32_t limbs_[kLimbCount + 1];
  int count_ = 0;
};

// floor(remainder / divisor), which must be below 2^64; remainder keeps what is left.
std::uint64_t Divide(BigUnsigned& remainder, const BigUnsigned& divisor) {
  BigUnsigned step = divisor;
  step.ShiftLeft(63);
  std::uint64_t quotient = 0;
  for (int bit = 63; bit >= 0; --bit) {
    if (Compare(remainder, step) >= 0) {
      remainder.Subtract(step);
      quotient |= std::uint64_t{1} << bit;
    }
    step.ShiftRightOne();
  }
  return quotient;
}

int BitLength(std::uint64_t value) {
  int bits = 0;
  for (; value != 0; value >>= 1) ++bits;
  return bits;
}

std::uint64_t PowerOf10(int count) {
  std::uint64_t power = 1;
  for (int i = 0; i < count; ++i) power *= 10;
  return power;
}

double RealFromBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << 52;
constexpr std::uint64_t kInfinityBits = std::uint64_t{0x7FF} << 52;

}  // namespace

RoundedDecimal RoundToSignificantDigits(double positive, int significant) {
  std::uint64_t bits;
  std::memcpy(&bits, &positive, sizeof bits);
  const int biased = static_cast<int>(bits >> 52 & 0x7FF);
  std::uint64_t mantissa = bits & (kHiddenBit - 1);
  int binaryExponent = -1074;
  if (biased != 0) {
    mantissa |= kHiddenBit;
    binaryExponent = biased - 1075;
  }
  const std::uint64_t low = PowerOf10(significant - 1);
  const std::uint64_t high = low * 10;
  // log10(2^p) estimates the decimal exponent within one; the quotient's size corrects it.
  const int leadingBit = BitLength(mantissa) - 1 + binaryExponent;
  int exponent = static_cast<int>(std::floor(leadingBit * 0.30102999566398120));
  for (;;) {
    // positive / 10^shift = numerator / denominator
    const int shift = exponent - (significant - 1);
    BigUnsigned numerator(mantissa);
    BigUnsigned denominator(1);
    if (binaryExponent > 0) numerator.ShiftLeft(binaryExponent);
    if (binaryExponent < 0) denominator.ShiftLeft(-binaryExponent);
    if (shift < 0) numerator.MultiplyPowerOf10(-shift);
    if (shift > 0) denominator.MultiplyPowerOf10(shift);
    std::uint64_t digits = Divide(numerator, denominator);
    if (digits < low) {
      --exponent;
      continue;
    }
    if (digits >= high) {
      ++exponent;
      continue;
    }
    numerator.ShiftLeft(1);  // twice the remainder against the denominator: the halfway test
    const int half = Compare(numerator, denominator);
    if (half > 0 || (half == 0 && (digits & 1) != 0)) ++digits;
    if (digits == high) {
      digits = low;
      ++exponent;
    }
    return {digits, exponent};
  }
}

double DecimalToReal(bool negative, std::string_view digits, long long exponent) {
  const std::uint64_t sign = negative ? kSignBit : 0;
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  while (!digits.empty() && digits.back() == '0') {
    digits.remove_suffix(1);
    ++exponent;
  }
  if (digits.empty()) return RealFromBits(sign);
  // Past 800 digits only whether something follows matters: a 1 in digit 801 stands for it.
  bool sticky = false;
  if (digits.size() > kMaxDigits) {
    exponent += static_cast<long long>(digits.size()) - (kMaxDigits + 1);
    digits = digits.substr(0, kMaxDigits);
    sticky = true;
  }
  const long long magnitude = static_cast<long long>(digits.size() + sticky) + exponent;
  if (magnitude > 310) return RealFromBits(sign | kInfinityBits);  // at least 10^310
  if (magnitude <= -324) return RealFromBits(sign);  // below 10^-324, under half the least

  BigUnsigned numerator(0);
  std::uint32_t chunk = 0;
  std::uint32_t chunkScale = 1;
  for (char c : digits) {
    chunk = chunk * 10 + static_cast<std::uint32_t>(c - '0');
    chunkScale *= 10;
    if (chunkScale == 1000000000) {
      numerator.MultiplyAdd(chunkScale, chunk);
      chunk = 0;
      chunkScale = 1;
    }
  }
  if (chunkScale != 1) numerator.MultiplyAdd(chunkScale, chunk);
  if (sticky) numerator.MultiplyAdd(10, 1);
  BigUnsigned denominator(1);
  if (exponent > 0) numerator.MultiplyPowerOf10(static_cast<int>(exponent));
  if (exponent < 0) denominator.MultiplyPowerOf10(static_cast<int>(-exponent));

  // Scale by 2^shift so that the quotient lies in [2^62, 2^64).
  const int shift = denominator.BitLength() - numerator.BitLength() + 63;
  if (shift > 0) numerator.ShiftLeft(shift);
  if (shift < 0) denominator.ShiftLeft(-shift);
  const std::uint64_t quotient = Divide(numerator, denominator);
  const bool rest = !numerator.IsZero();
  const int binaryExponent = -shift;  // value = (quotient + rest) * 2^binaryExponent

  // Keep 53 bits, or fewer where the value falls among the subnormals.
  int drop = BitLength(quotient) - 53;
  if (-1074 - binaryExponent > drop) drop = -1074 - binaryExponent;
  if (drop > 64) return RealFromBits(sign);
  const std::uint64_t kept = drop == 64 ? 0 : quotient >> drop;
  const bool halfBit = (quotient >> (drop - 1) & 1) != 0;
  const bool below = (quotient & ((std::uint64_t{1} << (drop - 1)) - 1)) != 0 || rest;
  std::uint64_t rounded = kept;
  if (halfBit && (below || (kept & 1) != 0)) ++rounded;
  int roundedExponent = binaryExponent + drop;
  if (rounded == kHiddenBit << 1) {
    rounded >>= 1;
    ++roundedExponent;
  }
  if (rounded < kHiddenBit) return RealFromBits(sign | rounded);  // subnormal or zero
  const int biased = roundedExponent + 1075;
  if (biased >= 0x7FF) return RealFromBits(sign | kInfinityBits);
  return RealFromBits(sign | static_cast<std::uint64_t>(biased) << 52 | (rounded - kHiddenBit));
}

// The value library: GBK texts, byte arrays, 1-based arrays, cutting and searching,
// number conversions and the program's one fatal error.
//
// Rules that hold for every function here:
// - A Text is GBK bytes without a zero byte; lengths and positions count bytes and
//   positions are 1-based. "Not found" is -1.
// - Every function returns a new value that the caller owns; no function keeps state,
//   so any thread may call them.
// - Bad input is absorbed (empty results, -1, 0); only FatalRuntimeError stops the program.
// - No <windows.h>: this builds natively too.
#pragma once

#include <climits>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using Text = std::string;
using ByteArray = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------------------------
// The fatal error.

// Shows the box built by FatalErrorText, then ends the process with exit code -1.
[[noreturn]] void FatalRuntimeError(int code, const Text& message);

// The text of the fatal error's box: "运行时出错!", the code and the message, as the
// program shows them.
Text FatalErrorText(int code, const Text& message);

// The reporting step (on Windows a message box captioned "错误"; natively, standard error).
// Tests replace it to see the text without a box on screen; nullptr puts the platform's
// reporter back. Returns the previous one.
using FatalReporter = void (*)(const Text& boxText);
FatalReporter SetFatalReporter(FatalReporter reporter);

// Element access outside 1..count (codes 1 and 4).
[[noreturn]] void IndexOutOfRange(long long index);

// A failed allocation of byteCount bytes (code 0, "分配 n 字节内存失败!"); for the places
// that allocate a buffer whose size comes from outside.
[[noreturn]] void AllocationFailed(std::size_t byteCount);

// ---------------------------------------------------------------------------------------------
// Arrays.

// A 1-based array with a fixed element count that grows only by ArrayAppend.
template <class T>
class ValueArray {
 public:
  ValueArray() = default;
  explicit ValueArray(int count) : items_(count > 0 ? static_cast<std::size_t>(count) : 0) {}

  int Count() const { return static_cast<int>(items_.size()); }

  // 1-based element access; outside 1..count ends the program.
  T& operator[](long long index) { return items_[Checked(index)]; }
  const T& operator[](long long index) const { return items_[Checked(index)]; }

  void Append(const T& value) { items_.push_back(value); }
  void Clear() { items_.clear(); }
  const std::vector<T>& Items() const { return items_; }

 private:
  std::size_t Checked(long long index) const {
    if (index < 1 || index > static_cast<long long>(items_.size())) IndexOutOfRange(index);
    return static_cast<std::size_t>(index - 1);
  }
  std::vector<T> items_;
};

template <class T>
int ArrayCount(const ValueArray<T>& array) {
  return array.Count();
}
inline int ArrayCount(const ByteArray& bytes) {
  return static_cast<int>(bytes.size());
}
template <class T>
void ArrayAppend(ValueArray<T>& array, const T& value) {
  array.Append(value);
}

// 1-based element access on a byte array; outside 1..count ends the program.
std::uint8_t& ByteAt(ByteArray& bytes, long long index);
std::uint8_t ByteAt(const ByteArray& bytes, long long index);

// ---------------------------------------------------------------------------------------------
// Texts.

int TextLength(const Text& text);
// -1, 0 or 1 by unsigned byte values; a prefix is smaller.
int CompareTextBytes(const Text& a, const Text& b);
// Character by character (a two-byte character is one unit); without caseSensitive,
// ASCII and GBK full-width Latin letters compare after mapping to upper case.
int CompareTexts(const Text& a, const Text& b, bool caseSensitive);

namespace text_detail {
void AppendPart(Text& out, std::string_view part);
inline std::string_view View(const Text& t) {
  return t;
}
inline std::string_view View(const char* t) {
  return t ? std::string_view(t) : std::string_view();
}
inline std::string_view View(std::string_view t) {
  return t;
}
}  // namespace text_detail

template <class... Parts>
Text ConcatTexts(const Parts&... parts) {
  std::size_t total = (text_detail::View(parts).size() + ... + 0);
  Text out;
  out.reserve(total);
  (text_detail::AppendPart(out, text_detail::View(parts)), ...);
  return out;
}

// Appends in place, amortised linear: for building a long text piece by piece, where
// text = ConcatTexts(text, piece) would copy the whole text at every step.
inline void AppendText(Text& text, std::string_view part) {
  text.append(part);
}

// ASCII letters only; steps by characters, so a second byte is never changed.
Text ToUpperCase(const Text& text);
Text ToLowerCase(const Text& text);

// ---------------------------------------------------------------------------------------------
// Byte arrays.

int BytesLength(const ByteArray& bytes);
ByteArray BytesLeft(const ByteArray& bytes, int count);
ByteArray BlankBytes(int count);

// Gives values room for count elements, or returns false where the heap cannot: the product
// is built without exceptions, where a failed allocation ends the program. The new block is
// tried first while the old one is still held, as the move into it needs both.
template <class T>
bool TryReserve(std::vector<T>& values, std::size_t count) {
  if (count <= values.capacity()) return true;
  void* trial = std::malloc(count * sizeof(T));
  if (trial == nullptr) return false;
  std::free(trial);
  values.reserve(count);
  return true;
}
template <class... Parts>
ByteArray ConcatBytes(const Parts&... parts) {
  ByteArray out;
  out.reserve((parts.size() + ... + 0));
  (out.insert(out.end(), parts.begin(), parts.end()), ...);
  return out;
}
ByteArray TextToBytes(const Text& text);
ByteArray TextToBytes(const ByteArray& bytes);
// The bytes before the first zero byte, or all of them.
Text BytesToText(const ByteArray& bytes);
// The same rule for a fixed-size field or a received buffer.
Text BytesToText(const void* data, std::size_t byteCount);

// ---------------------------------------------------------------------------------------------
// Cutting and searching.

// "start omitted" for FindTextBackward: the whole text is the region.
constexpr int kWholeText = INT_MAX;

Text TextLeft(const Text& text, int count);
Text TextRight(const Text& text, int count);
Text TextMiddle(const Text& text, int start, int count);
// First occurrence at or after start (start <= 1: the whole text), stepping by characters.
int FindText(const Text& text, const Text& sought, int start = 1, bool ignoreCase = false);
// Last occurrence lying wholly before position start (kWholeText: the whole text).
int FindTextBackward(const Text& text, const Text& sought, int start = kWholeText,
                     bool ignoreCase = false);
// Without leading and trailing ASCII and full-width spaces.
Text TrimSpaces(const Text& text);
Text RemoveAllSpaces(const Text& text);
// Deletes up to count bytes at start, then inserts insertion there.
Text ReplaceTextAt(const Text& text, int start, int count, const Text& insertion = Text());
Text BlankText(int count);
Text CharFromCode(int byteValue);

// ---------------------------------------------------------------------------------------------
// Number conversions.

Text NumberToText(std::int32_t value);
Text NumberToText(std::uint8_t value);
Text NumberToText(std::int64_t value);
Text NumberToText(double value);  // "%.13g" with at least three exponent digits
Text NumberToText(const Text& text);
Text NumberToText(const ByteArray& bytes);

// Reads a real from the start of the text after the full-width mapping; 0 when none.
double TextToNumber(const Text& text);
inline double TextToNumber(double value) {
  return value;
}
// The same reading rule without the full-width mapping (the edit boxes use it).
double ReadNumberPrefix(std::string_view text);

std::int32_t ToInteger(std::uint8_t value);
std::int32_t ToInteger(double value);
std::int32_t ToInteger(const Text& text);
// Truncated toward zero; outside the 64-bit range, infinities and NaN give INT64_MIN.
std::int64_t RealToInteger(double value);

// Integer part of a / b (then of that / c, ...); a divisor of 0 is fatal.
double IntegerDivide(double a, double b);
template <class... More>
double IntegerDivide(double a, double b, double c, More... more) {
  return IntegerDivide(IntegerDivide(a, b), c, more...);
}
// Halves away from zero, after adding 1e-12 to the scaled absolute value.
double RoundNumber(double value, int places = 0);
Text IntegerToHexText(std::int32_t value);
inline std::int32_t BitAnd(std::int32_t a, std::int32_t b) {
  return a & b;
}
template <class... More>
std::int32_t BitAnd(std::int32_t a, std::int32_t b, std::int32_t c, More... more) {
  return BitAnd(a & b, c, more...);
}

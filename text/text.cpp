// Texts and byte arrays: the basic value operations.
#include "text/text.h"

#include <cstring>

namespace {

// Any byte with the high bit set starts a two-byte GBK character; bytes below 0x80 stand alone.
bool IsLeadByte(unsigned char byte) {
  return byte >= 0x80;
}

// One character as CompareTexts sees it: a byte, or a lead byte with its second byte
// (second = -1 when a lead byte ends the text, so that it sorts before any full pair).
struct Unit {
  int first;
  int second;
};

// A lone unit (second < 0) has ASCII a-z mapped up, e.g. 'b' (98) becomes 'B' (66); in a pair only
// the second byte can change, so a lead byte is never altered.
Unit FoldUnit(Unit unit) {
  if (unit.second < 0) {
    if (unit.first >= 'a' && unit.first <= 'z') unit.first -= 'a' - 'A';
  } else if (unit.first == 0xA3 && unit.second >= 0xE1 && unit.second <= 0xFA) {
    unit.second -= 0x20;  // full-width a-z to full-width A-Z
  }
  return unit;
}

// Shifts each ASCII byte in from..from+25 by to - from (-32 for 'a' to 'A'), walking by characters
// so that the second byte of a pair, which may itself fall in that range, is skipped. A lead byte
// at the very end just ends the loop.
Text MapAsciiLetters(const Text& text, char from, char to) {
  Text out = text;
  const int shift = to - from;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(out[i]);
    if (IsLeadByte(byte)) {
      ++i;  // the second byte stays as it is
    } else if (byte >= static_cast<unsigned char>(from) &&
               byte <= static_cast<unsigned char>(from + 25)) {
      out[i] = static_cast<char>(byte + shift);
    }
  }
  return out;
}

}  // namespace

int TextLength(const Text& text) {
  return static_cast<int>(text.size());
}

int CompareTextBytes(const Text& a, const Text& b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  // memcmp runs only with a nonzero length; when the common part matches, the shorter text sorts
  // first, so "ab" < "abc".
  const int byBytes = common ? std::memcmp(a.data(), b.data(), common) : 0;
  if (byBytes != 0) return byBytes < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Both texts are read one unit at a time in step, and units compare by first byte, then by second.
// Example: "a" against "B" without caseSensitive folds 'a' to 'A' (65), meets 'B' (66) and gives
// -1.
int CompareTexts(const Text& a, const Text& b, bool caseSensitive) {
  std::size_t i = 0;
  std::size_t j = 0;
  auto next = [](const Text& t, std::size_t& pos) {
    Unit unit{static_cast<unsigned char>(t[pos]), -1};
    ++pos;
    if (IsLeadByte(static_cast<unsigned char>(unit.first)) && pos < t.size()) {
      unit.second = static_cast<unsigned char>(t[pos]);
      ++pos;
    }
    return unit;
  };
  while (i < a.size() && j < b.size()) {
    Unit ua = next(a, i);
    Unit ub = next(b, j);
    if (!caseSensitive) {
      ua = FoldUnit(ua);
      ub = FoldUnit(ub);
    }
    if (ua.first != ub.first) return ua.first < ub.first ? -1 : 1;
    if (ua.second != ub.second) return ua.second < ub.second ? -1 : 1;
  }
  // Units left over in a mean b matched a prefix of it, so a is larger; the next line is the
  // mirror case.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

void text_detail::AppendPart(Text& out, std::string_view part) {
  out.append(part);
}

Text ToUpperCase(const Text& text) {
  return MapAsciiLetters(text, 'a', 'A');
}
Text ToLowerCase(const Text& text) {
  return MapAsciiLetters(text, 'A', 'a');
}

// Positions are 1-based, so index 1 is bytes[0]; 0, negatives and anything past the size go to
// IndexOutOfRange, which does not return.
std::uint8_t& ByteAt(ByteArray& bytes, long long index) {
  if (index < 1 || index > static_cast<long long>(bytes.size())) IndexOutOfRange(index);
  return bytes[static_cast<std::size_t>(index - 1)];
}

std::uint8_t ByteAt(const ByteArray& bytes, long long index) {
  if (index < 1 || index > static_cast<long long>(bytes.size())) IndexOutOfRange(index);
  return bytes[static_cast<std::size_t>(index - 1)];
}

int BytesLength(const ByteArray& bytes) {
  return static_cast<int>(bytes.size());
}

// A count of zero or below gives an empty array and one at or past the size gives a copy of it
// all, so any int is accepted.
ByteArray BytesLeft(const ByteArray& bytes, int count) {
  if (count <= 0) return ByteArray();
  if (static_cast<std::size_t>(count) >= bytes.size()) return bytes;
  return ByteArray(bytes.begin(), bytes.begin() + count);
}

ByteArray BlankBytes(int count) {
  if (count <= 0) return ByteArray();
  const auto size = static_cast<std::size_t>(count);
  // As BlankText: the product's operator new reports a heap that cannot give the block.
  if (size > ByteArray().max_size()) AllocationFailed(size);
  return ByteArray(size, 0);
}

// Copies the text byte for byte.
ByteArray TextToBytes(const Text& text) {
  return ByteArray(text.begin(), text.end());
}
ByteArray TextToBytes(const ByteArray& bytes) {
  return bytes;
}

Text BytesToText(const ByteArray& bytes) {
  return BytesToText(bytes.data(), bytes.size());
}

// Null data or a zero length gives an empty text; otherwise the text stops at the first zero byte,
// so {0x41, 0x00, 0x42} gives "A", keeping the rule that a Text holds no zero byte.
Text BytesToText(const void* data, std::size_t byteCount) {
  if (data == nullptr || byteCount == 0) return Text();
  const char* chars = static_cast<const char*>(data);
  const void* zero = std::memchr(chars, 0, byteCount);
  return Text(chars, zero ? static_cast<const char*>(zero) - chars : byteCount);
}

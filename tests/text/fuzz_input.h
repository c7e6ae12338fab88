// Shared by the fuzz harnesses: reading values out of the fuzzer's bytes, and the one way
// a harness reports a difference from its reference.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/text.h"

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  template <class T>
  T Take() {
    T value{};
    const std::size_t n = sizeof(T) < size_ ? sizeof(T) : size_;
    std::memcpy(&value, data_, n);
    data_ += n;
    size_ -= n;
    return value;
  }
  // A text up to the next zero byte (texts hold none), which is consumed.
  Text TakeText() {
    const void* zero = std::memchr(data_, 0, size_);
    const std::size_t n = zero ? static_cast<const std::uint8_t*>(zero) - data_ : size_;
    Text text(reinterpret_cast<const char*>(data_), n);
    const std::size_t used = zero ? n + 1 : n;
    data_ += used;
    size_ -= used;
    return text;
  }
  std::size_t Left() const { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// The search harnesses' byte comparison: exact, or with A-Z equal to a-z.
inline bool Same(char a, char b, bool ignoreCase) {
  if (ignoreCase) {
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
  }
  return a == b;
}

// The search harnesses' sought text: the next text of the input, or, with bit 2 of mode,
// a piece of the searched text itself (at a place the next text's first byte picks, of
// mode >> 4 bytes), so that matches are common.
inline Text TakeSought(FuzzInput& input, const Text& text, std::uint8_t mode) {
  Text sought = input.TakeText();
  if (mode & 2) {
    sought = TextMiddle(
        text, static_cast<std::uint8_t>(sought.empty() ? 1 : sought[0]) % (text.size() + 1) + 1,
        mode >> 4);
  }
  return sought;
}

inline std::string Printable(const std::string& text) {
  std::string out;
  char buffer[8];
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    }
  }
  return out;
}

#define FUZZ_CHECK(condition, ...)       \
  do {                                   \
    if (!(condition)) {                  \
      std::fprintf(stderr, __VA_ARGS__); \
      std::fprintf(stderr, "\n");        \
      std::abort();                      \
    }                                    \
  } while (0)

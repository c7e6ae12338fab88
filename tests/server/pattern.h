// The test server's file bytes (tests/server/test_server.py): byte i is block[i % 65521],
// so that a byte out of place, a repeated or a missing block all show.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/text.h"

inline ByteArray Pattern(std::size_t count) {
  constexpr std::uint32_t kPeriod = 65521;
  ByteArray bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t j = static_cast<std::uint32_t>(i % kPeriod);
    bytes[i] = static_cast<std::uint8_t>(((j * 2654435761u) >> 13) & 0xFF);
  }
  return bytes;
}

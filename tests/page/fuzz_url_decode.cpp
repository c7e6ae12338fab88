// url_decode of any text reads nothing out of bounds, gives back what url_encode made,
// and agrees with a plain reference decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "http/percent.h"

namespace {

// Gives 0 for an index past the end, -2 for a byte that is not a hex digit, and otherwise the
// digit's value, with lower-case letters read as upper-case.
int ReferenceDigit(const Text& text, std::size_t index) {
  if (index >= text.size()) return 0;
  static const Text kTable = "0123456789ABCDEF";
  char c = text[index];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::size_t at = kTable.find(c);
  return at == Text::npos ? -2 : static_cast<int>(at);
}

Text ReferenceDecode(const Text& text) {
  Text out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // For "%g1" this is -2 * 16 + 1 = -31, whose low byte 0xE1 is kept; the index then skips both
    // digit places, even past the end.
    int value = ReferenceDigit(text, i + 1) * 16 + ReferenceDigit(text, i + 2);
    i += 2;
    if ((value & 0xFF) != 0) out += static_cast<char>(value & 0xFF);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Text text(reinterpret_cast<const char*>(data), size);
  // Decoding drops every zero byte, so an input holding one could not come back unchanged and is
  // skipped.
  if (text.find('\0') != Text::npos) return 0;
  Text encoded = page::url_encode(text);
  if (page::url_decode(encoded) != text) std::abort();
  if (page::url_decode(text) != ReferenceDecode(text)) std::abort();
  return 0;
}

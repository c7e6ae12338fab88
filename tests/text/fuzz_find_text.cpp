// FindText against a walk that compares at every character position.
#include "tests/text/fuzz_input.h"

namespace {

// Compares sought at each character start, beginning at the region's first byte even when that
// byte is a second byte. A byte of 0x80 or above steps two bytes, so "\xB0ab" searched from 1
// tries bytes 1 and 3 and never finds "ab".
int NaiveFind(const Text& text, const Text& sought, int start, bool ignoreCase) {
  std::size_t p = start <= 1 ? 0 : static_cast<std::size_t>(start) - 1;
  // An empty region gives -1 even for an empty sought text. Otherwise an empty sought text is
  // found at 1, whatever the start.
  if (p >= text.size()) return -1;
  if (sought.empty()) return 1;
  while (p < text.size()) {
    bool match = text.size() - p >= sought.size();
    for (std::size_t k = 0; match && k < sought.size(); ++k) {
      match = Same(text[p + k], sought[k], ignoreCase);
    }
    if (match) return static_cast<int>(p) + 1;
    p += static_cast<unsigned char>(text[p]) >= 0x80 ? 2 : 1;
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::uint8_t mode = input.Take<std::uint8_t>();
  const int start = input.Take<std::int8_t>();
  const Text text = input.TakeText();
  const Text sought = TakeSought(input, text, mode);
  const bool ignoreCase = mode & 1;
  // Bit 0 of mode sets case folding for both searches.
  const int got = FindText(text, sought, start, ignoreCase);
  const int expected = NaiveFind(text, sought, start, ignoreCase);
  FUZZ_CHECK(got == expected, "FindText(\"%s\", \"%s\", %d, %d) = %d, expected %d",
             Printable(text).c_str(), Printable(sought).c_str(), start, ignoreCase, got, expected);
  return 0;
}

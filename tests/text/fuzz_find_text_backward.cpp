// FindTextBackward against a walk over the whole text that keeps the last match ending in
// the region.
#include "tests/text/fuzz_input.h"

namespace {

int NaiveFindBackward(const Text& text, const Text& sought, int start, bool ignoreCase) {
  // The region is the bytes before position start, or the whole text for kWholeText. It is clamped
  // to 0..size and computed in long long, so start - 1 cannot overflow.
  long long regionEnd = start == kWholeText ? static_cast<long long>(text.size()) : start - 1LL;
  if (regionEnd < 0) regionEnd = 0;
  if (regionEnd > static_cast<long long>(text.size())) regionEnd = text.size();
  if (sought.empty()) return regionEnd > 0 ? 1 : -1;
  int last = -1;
  // Character boundaries are counted from the text's start. Once a candidate ends past the region,
  // every later one does too. Example: "abcabc", "abc" before 6 gives regionEnd 5; p=0 ends at 3
  // and matches, p=3 ends at 6 and breaks, so the result is 1.
  for (std::size_t p = 0; p < text.size();
       p += static_cast<unsigned char>(text[p]) >= 0x80 ? 2 : 1) {
    if (static_cast<long long>(p + sought.size()) > regionEnd) break;
    bool match = true;
    for (std::size_t k = 0; match && k < sought.size(); ++k) {
      match = Same(text[p + k], sought[k], ignoreCase);
    }
    if (match) last = static_cast<int>(p) + 1;
  }
  return last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::uint8_t mode = input.Take<std::uint8_t>();
  // Bit 2 of mode asks for the whole text; otherwise a signed byte gives starts from -128 to 127.
  const int start = (mode & 4) ? kWholeText : input.Take<std::int8_t>();
  const Text text = input.TakeText();
  const Text sought = TakeSought(input, text, mode);
  const bool ignoreCase = mode & 1;
  const int got = FindTextBackward(text, sought, start, ignoreCase);
  const int expected = NaiveFindBackward(text, sought, start, ignoreCase);
  FUZZ_CHECK(got == expected, "FindTextBackward(\"%s\", \"%s\", %d, %d) = %d, expected %d",
             Printable(text).c_str(), Printable(sought).c_str(), start, ignoreCase, got, expected);
  return 0;
}

// ReplaceTextAt against a byte-by-byte rebuild.
#include "tests/text/fuzz_input.h"

namespace {

// The insertion point is start - 1, clamped to 0..size in long long. Bytes in [at, at + count) are
// skipped, so a count of 0 or less deletes nothing. The loop runs to size inclusive so an
// insertion at the end still lands. Example: "abcdef", 3, 2, "XY" gives at=2 and "abXYef".
Text NaiveReplace(const Text& text, int start, int count, const Text& insertion) {
  long long at = start - 1LL;
  if (at < 0) at = 0;
  if (at > static_cast<long long>(text.size())) at = text.size();
  Text out;
  for (long long i = 0; i <= static_cast<long long>(text.size()); ++i) {
    if (i == at) out += insertion;
    if (i == static_cast<long long>(text.size())) break;
    const bool deleted = i >= at && i < at + count;
    if (!deleted) out.push_back(text[i]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  // Bits 0 and 1 choose a 32-bit or an 8-bit start and count respectively.
  const std::uint8_t wide = input.Take<std::uint8_t>();
  // Mostly small positions and counts, sometimes the whole int range.
  const int start = (wide & 1) ? input.Take<std::int32_t>() : input.Take<std::int8_t>();
  const int count = (wide & 2) ? input.Take<std::int32_t>() : input.Take<std::int8_t>();
  const Text text = input.TakeText();
  const Text insertion = input.TakeText();
  const Text got = ReplaceTextAt(text, start, count, insertion);
  const Text expected = NaiveReplace(text, start, count, insertion);
  FUZZ_CHECK(got == expected, "ReplaceTextAt(\"%s\", %d, %d, \"%s\") = \"%s\", expected \"%s\"",
             Printable(text).c_str(), start, count, Printable(insertion).c_str(),
             Printable(got).c_str(), Printable(expected).c_str());
  return 0;
}

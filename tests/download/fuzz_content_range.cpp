// Content-Range values come from any server. Checks the parser against a plain
// reference reading of "bytes first-last/complete", and the file length worked out from it
// (with Content-Lengths up to the largest 64-bit value) against 128-bit arithmetic.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/download_plan.h"

namespace {

bool ReferenceDigits(const std::string& s, std::size_t& at, std::int64_t& value) {
  std::size_t from = at;
  value = 0;
  while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
    const int digit = s[at++] - '0';
    if (value > (INT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return at > from;
}

bool Reference(const std::string& s, ContentRange& range) {
  std::size_t at = 0;
  auto spaces = [&] {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
  };
  spaces();
  if (s.size() - at < 6) return false;
  for (int i = 0; i < 5; ++i) {
    if ((s[at + i] | 0x20) != "bytes"[i]) return false;
  }
  at += 5;
  if (s[at] != ' ' && s[at] != '=') return false;
  ++at;
  spaces();
  if (!ReferenceDigits(s, at, range.first) || at >= s.size() || s[at++] != '-') return false;
  if (!ReferenceDigits(s, at, range.last) || at >= s.size() || s[at++] != '/') return false;
  range.complete = -1;
  if (at < s.size() && s[at] == '*') {
    ++at;
  } else if (!ReferenceDigits(s, at, range.complete)) {
    return false;
  }
  spaces();
  if (at != s.size() || range.last < range.first) return false;
  return range.complete < 0 || range.last < range.complete;
}

// The whole file's length from a 206, worked out without any overflow in 128 bits.
FileLength ReferenceLength(bool parsed, const ContentRange& range, std::int64_t contentLength) {
  if (!parsed) return {};
  const __int128 rangeLength = static_cast<__int128>(range.last) - range.first + 1;
  if (contentLength >= 0 && contentLength != rangeLength) return {LengthCheck::Disagrees, -1};
  const __int128 full =
      range.complete >= 0 ? range.complete : static_cast<__int128>(range.last) + 1;
  if (full > kLargestFileBytes) return {LengthCheck::TooLarge, -1};
  return {LengthCheck::Usable, static_cast<std::int32_t>(full)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  ContentRange got, want;
  bool parsed = ParseContentRange(text, got);
  bool expected = Reference(text, want);
  if (parsed != expected) std::abort();
  if (parsed && (got.first != want.first || got.last != want.last || got.complete != want.complete))
    std::abort();
  PlanBody(206, got.first, text);
  // Content-Lengths at the edges, and the one that matches the range (when it has one):
  // UBSan stops the run on any overflow in the length's arithmetic.
  std::int64_t lengths[] = {-1, 0, 1, kLargestFileBytes, kLargestFileBytes + 1, INT64_MAX, -1};
  if (parsed && got.last - got.first < INT64_MAX) lengths[6] = got.last - got.first + 1;
  for (std::int64_t contentLength : lengths) {
    FileLength length = FullFileLength(206, text, contentLength);
    FileLength reference = ReferenceLength(parsed, got, contentLength);
    if (length.check != reference.check || length.full != reference.full) std::abort();
  }
  return 0;
}

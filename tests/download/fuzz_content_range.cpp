// Content-Range values come from any server. Checks the parser against a plain
// reference reading of "bytes first-last/complete".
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
    if (value > (INT64_MAX - 9) / 10) return false;
    value = value * 10 + (s[at++] - '0');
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
  return 0;
}

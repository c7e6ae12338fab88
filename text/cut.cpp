// Cutting and searching texts.
//
// The searches step by characters (a byte >= 0x80 leads a two-byte character) from the
// first byte of the searched region. Rather than walking every character, they let
// memmem find byte matches and then decide whether a match lies on a character boundary:
// a byte < 0x80 is always followed by a boundary, so a position is a boundary exactly
// when the run of bytes >= 0x80 right before it (back to a known boundary) has even
// length. The known boundary moves forward with every candidate, so the backward counts
// never overlap and a search stays linear even on texts made only of high bytes.
// Ignoring case compares bytes after folding A-Z to a-z, in place.
#include "text/text.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool IsLeadByte(char byte) {
  return static_cast<unsigned char>(byte) >= 0x80;
}

const char* FindBytes(const char* haystack, std::size_t haystackLength, std::string_view needle) {
#ifdef __GLIBC__
  return static_cast<const char*>(memmem(haystack, haystackLength, needle.data(), needle.size()));
#else
  const std::size_t at = std::string_view(haystack, haystackLength).find(needle);
  return at == std::string_view::npos ? nullptr : haystack + at;
#endif
}

char FoldByte(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// A-Z to a-z in every byte, second bytes included, as the ignore-case comparison wants.
Text FoldAsciiCase(const Text& text) {
  Text folded = text;
  for (char& c : folded) c = FoldByte(c);
  return folded;
}

// Like FindBytes, comparing after folding A-Z; needle is already folded. Works in place
// rather than on a folded copy, so repeated searches through a long text stay linear.
const char* FindBytesIgnoreCase(const char* haystack, std::size_t haystackLength,
                                std::string_view needle) {
  const std::size_t length = needle.size();
  for (std::size_t i = 0; i + length <= haystackLength; ++i) {
    if (FoldByte(haystack[i]) != needle[0]) continue;
    std::size_t k = 1;
    while (k < length && FoldByte(haystack[i + k]) == needle[k]) ++k;
    if (k == length) return haystack + i;
  }
  return nullptr;
}

bool MatchesAt(const char* data, std::string_view sought, bool ignoreCase) {
  if (!ignoreCase) return std::memcmp(data, sought.data(), sought.size()) == 0;
  for (std::size_t k = 0; k < sought.size(); ++k) {
    if (FoldByte(data[k]) != sought[k]) return false;
  }
  return true;
}

// The first occurrence of sought (not empty; folded when ignoring case) at a character
// boundary p with from <= p and p + sought.size() <= end, where from is itself a
// boundary; kNone if none.
std::size_t SearchFrom(const char* data, std::size_t from, std::size_t end, std::string_view sought,
                       bool ignoreCase) {
  const std::size_t length = sought.size();
  std::size_t knownBoundary = from;
  std::size_t p = from;
  while (p + length <= end) {
    const char* hit = ignoreCase ? FindBytesIgnoreCase(data + p, end - p, sought)
                                 : FindBytes(data + p, end - p, sought);
    if (hit == nullptr) return kNone;
    const std::size_t at = static_cast<std::size_t>(hit - data);
    std::size_t runStart = at;
    while (runStart > knownBoundary && IsLeadByte(data[runStart - 1])) --runStart;
    if ((at - runStart) % 2 == 0) return at;
    // at is a second byte, so at + 1 starts a character.
    knownBoundary = at + 1;
    p = at + 1;
  }
  return kNone;
}

}  // namespace

Text TextLeft(const Text& text, int count) {
  if (count <= 0) return Text();
  return text.substr(0, static_cast<std::size_t>(count));
}

Text TextRight(const Text& text, int count) {
  if (count <= 0) return Text();
  if (static_cast<std::size_t>(count) >= text.size()) return text;
  return text.substr(text.size() - static_cast<std::size_t>(count));
}

Text TextMiddle(const Text& text, int start, int count) {
  if (start < 1 || static_cast<std::size_t>(start) > text.size() || count <= 0) return Text();
  return text.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(count));
}

int FindText(const Text& text, const Text& sought, int start, bool ignoreCase) {
  const std::size_t regionStart = start <= 1 ? 0 : static_cast<std::size_t>(start) - 1;
  if (regionStart >= text.size()) return -1;
  if (sought.empty()) return 1;
  const Text wanted = ignoreCase ? FoldAsciiCase(sought) : sought;
  const std::size_t at = SearchFrom(text.data(), regionStart, text.size(), wanted, ignoreCase);
  return at == kNone ? -1 : static_cast<int>(at) + 1;
}

int FindTextBackward(const Text& text, const Text& sought, int start, bool ignoreCase) {
  const long long limit = static_cast<long long>(start) - 1;
  std::size_t regionEnd = text.size();
  if (limit <= 0) {
    regionEnd = 0;
  } else if (static_cast<unsigned long long>(limit) < regionEnd) {
    regionEnd = static_cast<std::size_t>(limit);
  }
  if (sought.empty()) return regionEnd > 0 ? 1 : -1;
  const Text wanted = ignoreCase ? FoldAsciiCase(sought) : sought;
  const char* data = text.data();
  std::size_t last = kNone;
  std::size_t from = 0;
  while (from + wanted.size() <= regionEnd) {
    // Occurrences often follow each other; checking the next character first saves a
    // search call per occurrence.
    const bool next = MatchesAt(data + from, wanted, ignoreCase);
    const std::size_t at = next ? from : SearchFrom(data, from, regionEnd, wanted, ignoreCase);
    if (at == kNone) break;
    last = at;
    from = at + (IsLeadByte(data[at]) ? 2 : 1);
  }
  return last == kNone ? -1 : static_cast<int>(last) + 1;
}

Text TrimSpaces(const Text& text) {
  // Counts bytes, not characters: a trailing 0xA1 0xA1 goes even after a lead byte.
  std::size_t begin = 0;
  std::size_t end = text.size();
  for (;;) {
    if (begin < end && text[begin] == ' ') {
      ++begin;
    } else if (end - begin >= 2 && text[begin] == '\xA1' && text[begin + 1] == '\xA1') {
      begin += 2;
    } else {
      break;
    }
  }
  for (;;) {
    if (end > begin && text[end - 1] == ' ') {
      --end;
    } else if (end - begin >= 2 && text[end - 1] == '\xA1' && text[end - 2] == '\xA1') {
      end -= 2;
    } else {
      break;
    }
  }
  return text.substr(begin, end - begin);
}

Text RemoveAllSpaces(const Text& text) {
  Text out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (IsLeadByte(text[i])) {
      if (i + 1 == text.size()) break;  // a lone lead byte at the end is dropped
      if (!(text[i] == '\xA1' && text[i + 1] == '\xA1')) out.append(text, i, 2);
      i += 2;
    } else {
      if (text[i] != ' ') out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

Text ReplaceTextAt(const Text& text, int start, int count, const Text& insertion) {
  const std::size_t length = text.size();
  std::size_t at = 0;
  if (start > 1) {
    const std::size_t requested = static_cast<std::size_t>(start) - 1;
    at = requested < length ? requested : length;
  }
  std::size_t removed = 0;
  if (count > 0) {
    removed = static_cast<std::size_t>(count) < length - at ? static_cast<std::size_t>(count)
                                                            : length - at;
  }
  Text out;
  out.reserve(length - removed + insertion.size());
  out.append(text, 0, at);
  out.append(insertion);
  out.append(text, at + removed, Text::npos);
  return out;
}

Text BlankText(int count) {
  if (count < 1) return Text();
  const auto size = static_cast<std::size_t>(count);
  // Longer than a text can be; a heap that cannot give the block ends the program in the
  // product's operator new, with the same report.
  if (size > Text().max_size()) AllocationFailed(size);
  return Text(size, ' ');
}

Text CharFromCode(int byteValue) {
  const char byte = static_cast<char>(byteValue & 0xFF);
  return byte == 0 ? Text() : Text(1, byte);
}

/*
 * Helpers for the process search: give an address text a hex prefix for parsing, read a snapshot's
 * name field within a byte bound, and compare process names exactly or ignoring case.
 */
#include <algorithm>

#include "gameproc/gameproc.h"

Text HexAddressText(const Text& addressText) {
  // Text already starting with "0x" is kept as is; any other text, such as "4A2B", becomes
  // "0x4A2B".
  if (CompareTextBytes(TextLeft(addressText, 2), "0x") == 0) return addressText;
  return ConcatTexts("0x", addressText);
}

Text ProcessEntryName(const char* exeFileField, std::size_t fieldByteCount) {
  constexpr std::size_t kNameByteLimit = 256;
  // Takes at most 256 bytes of the field, even when the field is larger.
  return BytesToText(exeFileField, std::min(fieldByteCount, kNameByteLimit));
}

bool ProcessNameMatches(const Text& entryName, const Text& sought, std::int32_t exactCase) {
  if (exactCase != 0) return CompareTextBytes(entryName, sought) == 0;
  // A nonzero exactCase compares bytes as they are; zero lowers both names first.
  return CompareTextBytes(ToLowerCase(entryName), ToLowerCase(sought)) == 0;
}

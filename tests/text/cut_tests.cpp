// Cutting and searching texts.
#include <gtest/gtest.h>

#include "text/text.h"

namespace {

TEST(Cut, LeftRightMiddle) {
  EXPECT_EQ(TextLeft("abc", 5), "abc");
  EXPECT_EQ(TextLeft("abc", 2), "ab");
  EXPECT_EQ(TextLeft("abc", 0), "");
  EXPECT_EQ(TextLeft("abc", -1), "");
  EXPECT_EQ(TextRight("abc", 0), "");
  EXPECT_EQ(TextRight("abc", 2), "bc");
  EXPECT_EQ(TextRight("abc", 9), "abc");
  EXPECT_EQ(TextLeft("\xB0\xA1\xB0\xA1", 3), "\xB0\xA1\xB0");  // counts bytes

  struct Case {
    int start, count;
    Text expected;
  } cases[] = {
      {7, 2, ""}, {0, 2, ""}, {5, 10, "ef"}, {1, 6, "abcdef"}, {6, 1, "f"}, {2, 0, ""}, {2, -1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextMiddle("abcdef", c.start, c.count), c.expected) << c.start << "," << c.count;
  }
}

struct FindCase {
  Text text, sought;
  int start;
  bool ignoreCase;
  int expected;
};

TEST(Find, Forward) {
  const Text highRun(1000, '\xB0');
  const FindCase cases[] = {
      {"abc", "", 1, false, 1},
      {"", "", 1, false, -1},
      {"abc", "", 4, false, -1},  // empty region
      {"abc", "", 3, false, 1},   // 1, not the start
      {"abcabc", "abc", 2, false, 4},
      {"abc", "c", 4, false, -1},
      {"abc", "c", 3, false, 3},
      {"abc", "a", -5, false, 1},
      {"ABC", "b", 1, false, -1},
      {"ABC", "b", 1, true, 2},
      {"abc", "abcd", 1, false, -1},
      // A second byte followed by the next character is not a match...
      {"\xB0"
       "ab",
       "ab", 1, false, -1},
      // ...but the walk starts at the region's first byte, even a second byte.
      {"\xB0"
       "ab",
       "ab", 2, false, 2},
      {"\xB0\xA1\xA1\xA1", "\xA1\xA1", 1, false, 3},
      {"ab\xB0", "\xB0", 1, false, 3},  // lone lead byte before the end
      {"\xB0"
       "a",
       "a", 1, false, -1},
      {"\xB0"
       "A",
       "a", 1, true, -1},
      {"\xB0"
       "A",
       "\xB0"
       "a",
       1, true, 1},  // the case rule covers every byte
      {"x\xB0\xA1y", "Y", 1, true, 4},
      // Parity of a long run of lead bytes decides the boundary.
      {highRun + "\xB0"
                 "a",
       "\xB0"
       "a",
       1, false, 1001},
      {highRun + "a",
       "\xB0"
       "a",
       1, false, -1},
      {highRun + "a",
       "\xB0"
       "a",
       2, false, 1000},
      {highRun + "a",
       "\xB0"
       "A",
       2, true, 1000},
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(FindText(c.text, c.sought, c.start, c.ignoreCase), c.expected)
        << c.text.substr(0, 20) << " / " << c.sought << " from " << c.start;
  }
}

TEST(Find, Backward) {
  const FindCase cases[] = {
      {"abcabc", "abc", kWholeText, false, 4},
      {"abcabc", "abc", 7, false, 4},
      {"abcabc", "abc", 6, false, 1},  // must end before position start
      {"abcabc", "abc", 1, false, -1},
      {"abcabc", "abc", -3, false, -1},
      {"abcabc", "", 2, false, 1},
      {"abcabc", "", 1, false, -1},
      {"ABCabc", "abc", kWholeText, true, 4},
      {"abcABC", "abc", kWholeText, true, 4},
      {"aaaa", "aa", kWholeText, false, 3},  // overlapping occurrences count
      // Boundaries are counted from the text's start: 0xB0 0x61 is one character.
      {"\xB0"
       "abab",
       "ab", kWholeText, false, 4},
      {"\xB0"
       "abab",
       "b", kWholeText, false, 5},
      {"\xB0"
       "abab",
       "b", 5, false, 3},
      {"\xB0"
       "ab",
       "ab", kWholeText, false, -1},
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(FindTextBackward(c.text, c.sought, c.start, c.ignoreCase), c.expected)
        << c.text << " / " << c.sought << " before " << c.start;
  }
}

TEST(Spaces, TrimAndRemove) {
  struct Case {
    Text text, trimmed, removed;
  } cases[] = {
      {"\xA1\xA1\xA1\xA1x  ", "x", "x"},
      {"\tx ", "\tx", "\tx"},  // a tab is not a space
      {"", "", ""},
      {"   ", "", ""},
      {" a b\xA1\xA1"
       "c ",
       "a b\xA1\xA1"
       "c",
       "abc"},
      {"\xA1\xA1\xA1x", "\xA1x", "\xA1x"},  // a lone 0xA1 is no space
      {"\xB0 x", "\xB0 x", "\xB0 x"},       // 0xB0 0x20 is one character
      {"ab\xB0", "ab\xB0", "ab"},           // a lone lead byte at the end is dropped by removal
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimSpaces(c.text), c.trimmed) << c.text;
    EXPECT_EQ(RemoveAllSpaces(c.text), c.removed) << c.text;
  }
}

TEST(Replace, DeleteThenInsert) {
  struct Case {
    Text text;
    int start, count;
    Text insertion, expected;
  } cases[] = {
      {"abcdef", 1, 12, "", ""}, {"abcdef", 3, 2, "XY", "abXYef"}, {"abc", 9, 1, "Z", "abcZ"},
      {"abc", 0, 1, "Z", "Zbc"}, {"abc", -5, 1, "", "bc"},         {"abc", 2, 0, "Z", "aZbc"},
      {"abc", 2, -3, "", "abc"}, {"abc", 4, 5, "", "abc"},         {"", 1, 1, "Z", "Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceTextAt(c.text, c.start, c.count, c.insertion), c.expected)
        << c.text << " " << c.start << "," << c.count;
  }
  EXPECT_EQ(ReplaceTextAt("abcdef", 2, 3), "aef");
}

TEST(Make, BlankAndChar) {
  EXPECT_EQ(BlankText(3), "   ");
  EXPECT_EQ(BlankText(0), "");
  EXPECT_EQ(BlankText(-1), "");
  EXPECT_EQ(CharFromCode(65), "A");
  EXPECT_EQ(CharFromCode(0xB0), "\xB0");
  EXPECT_EQ(CharFromCode(0), "");
}

}  // namespace

// Texts, byte arrays and arrays.
#include <gtest/gtest.h>

#include "text/text.h"

namespace {

TEST(TextCompare, ByteOrder) {
  struct Case {
    Text a, b;
    int expected;
  } cases[] = {
      {"", "", 0},      {"ab", "abc", -1},  // a prefix is smaller
      {"abc", "ab", 1}, {"\xB0", "z", 1},   // unsigned: 0xB0 above z
      {"a", "B", 1},                        // bytes, not letters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareTextBytes(c.a, c.b), c.expected) << c.a << " / " << c.b;
  }
}

TEST(TextCompare, ByCharacters) {
  struct Case {
    Text a, b;
    bool caseSensitive;
    int expected;
  } cases[] = {
      {"abc", "ABC", true, 1},
      {"abc", "ABC", false, 0},
      {"_", "a", false, 1},  // a letter compares as its upper case, 'A' < '_'
      {"_", "a", true, -1},
      {"\xA3\xE1", "\xA3\xC1", false, 0},  // full-width a and A
      {"\xA3\xE1", "\xA3\xC1", true, 1},
      {"\xB0\xE1", "\xB0\xC1", false, 1},  // not a full-width letter: compared as it is
      {"\x81\x61", "\x81\x41", false, 1},  // a second byte is never a letter
      {"z", "\xB0\xA1", false, -1},
      {"\xB0", "\xB0\xA1", true, -1},  // a lone lead byte at the end sorts first
      {"ab", "abc", false, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareTexts(c.a, c.b, c.caseSensitive), c.expected)
        << c.a << " / " << c.b << " case " << c.caseSensitive;
  }
}

TEST(TextCase, StepsByCharacters) {
  struct Case {
    Text text, upper, lower;
  } cases[] = {
      {"abcXYZ09", "ABCXYZ09", "abcxyz09"},
      {"\x81\x61z", "\x81\x61Z", "\x81\x61z"},  // second byte 'a' untouched
      {"\x81\x41Q", "\x81\x41Q", "\x81\x41q"},  // second byte 'A' untouched
      {"a\xB0", "A\xB0", "a\xB0"},              // lone lead byte at the end
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUpperCase(c.text), c.upper);
    EXPECT_EQ(ToLowerCase(c.text), c.lower);
  }
}

TEST(TextConcat, AbsentPartsCountAsEmpty) {
  const char* absent = nullptr;
  EXPECT_EQ(ConcatTexts(Text("ab"), absent, std::string_view("c"), "\xB0\xA1"), "abc\xB0\xA1");
  EXPECT_EQ(ConcatTexts(absent), "");
}

TEST(Bytes, ToText) {
  EXPECT_EQ(BytesToText(ByteArray{0x41, 0x42, 0x00, 0x43}), "AB");
  EXPECT_EQ(BytesToText(ByteArray{0x41, 0x42}), "AB");
  EXPECT_EQ(BytesToText(ByteArray{0x00, 0x41}), "");
  EXPECT_EQ(BytesToText(ByteArray()), "");
  const char field[8] = "name";  // a fixed-size field filled by the system
  EXPECT_EQ(BytesToText(field, sizeof field), "name");
  const char full[3] = {'a', 'b', 'c'};  // no zero at all
  EXPECT_EQ(BytesToText(full, sizeof full), "abc");
  EXPECT_EQ(BytesToText(nullptr, 5), "");
  EXPECT_EQ(NumberToText(ByteArray{0x31, 0x00, 0x32}), "1");
}

TEST(Bytes, LeftBlankConcat) {
  const ByteArray abc{1, 2, 3};
  struct Case {
    int count;
    ByteArray expected;
  } cases[] = {{-1, {}}, {0, {}}, {2, {1, 2}}, {3, {1, 2, 3}}, {5, {1, 2, 3}}};
  for (const Case& c : cases) EXPECT_EQ(BytesLeft(abc, c.count), c.expected) << c.count;

  EXPECT_EQ(BlankBytes(3), (ByteArray{0, 0, 0}));
  EXPECT_TRUE(BlankBytes(0).empty());
  EXPECT_TRUE(BlankBytes(-4).empty());
  EXPECT_TRUE(ConcatBytes(ByteArray(), ByteArray()).empty());
  EXPECT_EQ(ConcatBytes(ByteArray{1}, ByteArray(), ByteArray{2, 3}), abc);
  EXPECT_EQ(TextToBytes(Text("a\xB0")), (ByteArray{0x61, 0xB0}));
  EXPECT_TRUE(TextToBytes(Text()).empty());
  EXPECT_EQ(TextToBytes(abc), abc);
  EXPECT_EQ(BytesLength(abc), 3);
  EXPECT_EQ(ArrayCount(ByteArray()), 0);
}

TEST(Arrays, OneBasedAndZeroFilled) {
  ValueArray<Text> texts(10);
  EXPECT_EQ(ArrayCount(texts), 10);
  EXPECT_EQ(texts[1], "");
  EXPECT_EQ(texts[10], "");
  texts[10] = "last";
  ArrayAppend(texts, Text("more"));
  EXPECT_EQ(ArrayCount(texts), 11);
  EXPECT_EQ(texts[10], "last");
  EXPECT_EQ(texts[11], "more");

  ValueArray<int> numbers(3);
  EXPECT_EQ(numbers[2], 0);
  EXPECT_EQ(ArrayCount(ValueArray<int>(0)), 0);
  EXPECT_EQ(ArrayCount(ValueArray<int>(-2)), 0);

  ByteArray bytes{7, 8};
  ByteAt(bytes, 2) = 9;
  EXPECT_EQ(ByteAt(static_cast<const ByteArray&>(bytes), 2), 9);
}

}  // namespace

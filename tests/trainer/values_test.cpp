// The trainer's rules that need no window: what the number boxes show, take and save, and
// how game addresses and process names are read.
#include <gtest/gtest.h>

#include <cstdint>

#include "gameproc/gameproc.h"
#include "ui/resource_values.h"

namespace {

TEST(GoldSave, KeepsEveryTenthTheBoxShows) {
  struct Case {
    const char* box;
    std::int32_t tenths;
  } cases[] = {
      {"1234.5", 12345},  // what "读取数值" shows for 12345 saves 12345 again
      {"12.9", 129},
      {"-12.9", -129},
      {"12.95", 129},  // truncated toward zero, never rounded
      {"-12.95", -129},
      {"2.3", 23},  // 2.3 * 10 is 22.999999999999996 in binary
      {"0.1", 1},
      {"-0.1", -1},
      {"100", 1000},
      {"0.01", 0},
      {"", 0},
      {"abc", 0},
      {"12abc", 120},
      {"1000000000", static_cast<std::int32_t>(10000000000LL & 0xFFFFFFFF)},  // low 32 bits
      {"214748364.7", 2147483647},
      {"1e30", 0},  // beyond 64 bits: the integer-indefinite value, low 32 bits 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GoldTenthsFromText(c.box), c.tenths) << '"' << c.box << '"';
  }
}

TEST(CounterSave, TruncatesTowardZeroAndKeepsTheLow32Bits) {
  struct Case {
    const char* box;
    std::int32_t counter;
  } cases[] = {
      {"300", 300},      {"12.9", 12},
      {"-12.9", -12},    {"", 0},
      {"-", 0},          {"2147483648", INT32_MIN},
      {"4294967297", 1}, {"-2147483649", INT32_MAX},
      {"7abc", 7},       {"1e30", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CounterFromText(c.box), c.counter) << '"' << c.box << '"';
  }
}

TEST(GoldDisplay, ShowsTenthsAsARealNumber) {
  struct Case {
    std::int32_t tenths;
    const char* shown;
  } cases[] = {
      {12345, "1234.5"}, {1000, "100"}, {-1, "-0.1"}, {0, "0"}, {INT32_MIN, "-214748364.8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GoldTextFromCounter(c.tenths), c.shown) << c.tenths;
    // Read then saved unchanged, the counter comes back whole.
    EXPECT_EQ(GoldTenthsFromText(GoldTextFromCounter(c.tenths)), c.tenths) << c.tenths;
  }
}

TEST(NumberBox, TakesDigitsSignPointAndControlKeys) {
  for (unsigned int code = 0; code < 256; ++code) {
    bool expected = code < 32 || (code >= '0' && code <= '9') || code == '-' || code == '.';
    EXPECT_EQ(IsAcceptedNumberChar(code), expected) << code;
  }
  EXPECT_FALSE(IsAcceptedNumberChar(0xFF10));  // a full-width digit typed through an IME
}

TEST(NumberBox, RewritesItsNumberOnFocusLoss) {
  struct Case {
    const char* box;
    const char* rewritten;
  } cases[] = {
      {"12.50", "12.5"}, {"007", "7"},    {"0", ""},          {"-", ""},
      {"", ""},          {"-0", ""},      {"abc", ""},        {"12abc", "12"},
      {".5", "0.5"},     {"1e3", "1000"}, {"-12.9", "-12.9"}, {" 12", "12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReformattedNumberText(c.box), c.rewritten) << '"' << c.box << '"';
  }
}

TEST(AddressText, IsReadAsHexadecimalWithALowerCasePrefix) {
  struct Case {
    const char* given;
    const char* parsed;
  } cases[] = {
      {"6D8808", "0x6D8808"},
      {"0x6D8808", "0x6D8808"},
      {"0X6D8808", "0x0X6D8808"},  // the prefix test is case-sensitive: not a number
      {"", "0x"},
      {"123", "0x123"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexAddressText(c.given), c.parsed) << '"' << c.given << '"';
  }
}

TEST(ProcessName, MatchesByTheExactCaseRule) {
  struct Case {
    const char* entry;
    const char* sought;
    std::int32_t exactCase;
    bool matches;
  } cases[] = {
      {"Quernhall.exe", "Quernhall.exe", 0, true},
      {"QUERNHALL.EXE", "Quernhall.exe", 0, true},
      {"QUERNHALL.EXE", "Quernhall.exe", 1, false},
      {"Quernhall.exe", "Quernhall.exe", 1, true},
      {"Quernhall.exe.bak", "Quernhall.exe", 0, false},
      {"\xB5\xC4.exe", "\xB5\xE4.exe", 0, false},  // double-byte characters are not folded
      {"\xC1\x41.exe", "\xC1\x61.exe", 0, false},  // nor is a second byte that looks like 'A'
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProcessNameMatches(c.entry, c.sought, c.exactCase), c.matches)
        << c.entry << " / " << c.sought << " exactCase " << c.exactCase;
  }
}

TEST(ProcessName, ComesFromTheFieldUpToItsZeroByteOrItsFirst256Bytes) {
  char field[260] = "Quernhall.exe";
  EXPECT_EQ(ProcessEntryName(field, sizeof(field)), "Quernhall.exe");
  char full[260];
  for (char& c : full) c = 'q';
  EXPECT_EQ(ProcessEntryName(full, sizeof(full)), std::string(256, 'q'));
}

}  // namespace

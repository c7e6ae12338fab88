// The fatal error: its box text, and the paths that end the program with exit code -1.
#include <gtest/gtest.h>

#include <cstdio>

#include "text/text.h"

namespace {

#ifdef _WIN32
constexpr int kFatalExitCode = -1;
#else
constexpr int kFatalExitCode = 255;  // exit(-1) as the parent sees it
#endif

// The box text as hex digits on standard error: GBK bytes are no use in a regular expression.
Text Hex(const Text& text) {
  static const char digits[] = "0123456789ABCDEF";
  Text out;
  for (unsigned char byte : text) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 15]);
  }
  return out;
}

void ReportAsHex(const Text& boxText) {
  std::fprintf(stderr, "[%s]\n", Hex(boxText).c_str());
  std::fflush(stderr);
}

TEST(FatalText, Layout) {
  struct Case {
    int code;
    Text message, expected;
  } cases[] = {
      {0, "", "运行时出错!\r\n\r\n"},
      {1, "", "运行时出错!\r\n\r\n错误代码：1\r\n\r\n"},
      {0, "不能整除于零", "运行时出错!\r\n\r\n错误信息：不能整除于零\r\n"},
      {-5, "m", "运行时出错!\r\n\r\n错误代码：-5\r\n\r\n错误信息：m\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(FatalErrorText(c.code, c.message), c.expected);
}

TEST(FatalTextDeathTest, EndsWithExitCodeMinusOne) {
  ValueArray<Text> ten(10);
  ByteArray three(3);
  struct Case {
    const char* what;
    void (*run)(ValueArray<Text>&, ByteArray&);
    int code;
    Text message;
  } cases[] = {
      {"element 11 of 10", [](ValueArray<Text>& a, ByteArray&) { (void)a[11]; }, 1,
       "数组成员引用下标超出定义范围"},
      {"element 0", [](ValueArray<Text>& a, ByteArray&) { (void)a[0]; }, 4,
       "数组成员引用下标必须大于等于1"},
      {"byte 4 of 3", [](ValueArray<Text>&, ByteArray& b) { (void)ByteAt(b, 4); }, 1,
       "数组成员引用下标超出定义范围"},
      {"byte -1", [](ValueArray<Text>&, ByteArray& b) { (void)ByteAt(b, -1); }, 4,
       "数组成员引用下标必须大于等于1"},
      {"divide by 0", [](ValueArray<Text>&, ByteArray&) { (void)IntegerDivide(5, 0); }, 0,
       "不能整除于零"},
      {"divide chain by 0", [](ValueArray<Text>&, ByteArray&) { (void)IntegerDivide(5, 1, 0); }, 0,
       "不能整除于零"},
      {"allocation", [](ValueArray<Text>&, ByteArray&) { AllocationFailed(123456); }, 0,
       "分配 123456 字节内存失败!"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          SetFatalReporter(&ReportAsHex);
          c.run(ten, three);
        },
        testing::ExitedWithCode(kFatalExitCode),
        "\\[" + Hex(FatalErrorText(c.code, c.message)) + "\\]")
        << c.what;
  }
}

TEST(FatalTextDeathTest, ReplacedReporterIsReturned) {
  const FatalReporter previous = SetFatalReporter(&ReportAsHex);
  EXPECT_EQ(SetFatalReporter(previous), &ReportAsHex);
}

#ifndef _WIN32
// Natively the default reporter writes the box text to standard error.
TEST(FatalTextDeathTest, DefaultReporterWritesStandardError) {
  EXPECT_EXIT(FatalRuntimeError(7, "x"), testing::ExitedWithCode(kFatalExitCode), "错误代码：7");
}
#endif

}  // namespace

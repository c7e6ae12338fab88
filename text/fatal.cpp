// The program's one fatal error: build the box text, report it, end with exit code -1.
#include <atomic>
#include <cstdlib>
#include <string>

#include "text/text.h"

// The platform's reporter: a message box on Windows, standard error natively.
void ReportFatalError(const Text& boxText);

namespace {
std::atomic<FatalReporter> currentReporter{&ReportFatalError};
}  // namespace

Text FatalErrorText(int code, const Text& message) {
  Text text = "运行时出错!\r\n\r\n";
  if (code != 0) text += "错误代码：" + std::to_string(code) + "\r\n\r\n";
  if (!message.empty()) text += "错误信息：" + message + "\r\n";
  return text;
}

FatalReporter SetFatalReporter(FatalReporter reporter) {
  return currentReporter.exchange(reporter ? reporter : &ReportFatalError);
}

void FatalRuntimeError(int code, const Text& message) {
  currentReporter.load()(FatalErrorText(code, message));
  // exit, not _exit: the program's exit routine still runs.
  std::exit(-1);
}

void IndexOutOfRange(long long index) {
  if (index < 1) FatalRuntimeError(4, "数组成员引用下标必须大于等于1");
  FatalRuntimeError(1, "数组成员引用下标超出定义范围");
}

void AllocationFailed(std::size_t byteCount) {
  FatalRuntimeError(0, "分配 " + std::to_string(byteCount) + " 字节内存失败!");
}

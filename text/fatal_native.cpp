// Natively the fatal error goes to standard error.
#include <cstdio>

#include "text/text.h"

void ReportFatalError(const Text& boxText) {
  std::fwrite(boxText.data(), 1, boxText.size(), stderr);
  std::fflush(stderr);
}

#include "http/http_class.h"

void HTTP类::destroy() {}

// The object has no data; every copy shares the module state of the download side.
std::unique_ptr<HTTP类> HTTP类::copy() {
  return std::make_unique<HTTP类>();
}

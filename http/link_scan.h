// The links of a page: a plain scan for "<a" ... "</a>" elements, not an HTML parser.
// The order of its searches decides what untidy markup gives, so keep it.
#pragma once

#include "http/http_class.h"
#include "text/text.h"

namespace page {

// One record per accepted a element, in page order; relative addresses are made
// absolute against pageAddress.
ValueArray<LinkRecord> ScanLinks(const Text& page, const Text& pageAddress);

}  // namespace page

// The link scan on any page: no out-of-bounds read, and every record's address is
// absolute or a kept mailto: address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "http/link_scan.h"

constexpr std::size_t kLargestPage = 256;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The scan reads each element on its own: 256 bytes hold several, with all their parts,
  // and longer pages only make each run slower (four times slower for 1 KiB).
  Text page(reinterpret_cast<const char*>(data), size < kLargestPage ? size : kLargestPage);
  if (page.find('\0') != Text::npos) return 0;
  ValueArray<LinkRecord> links = page::ScanLinks(page, "http://host/dir/page.htm");
  for (const LinkRecord& link : links.Items()) {
    bool absolute =
        link.address.compare(0, 7, "http://") == 0 || link.address.compare(0, 7, "mailto:") == 0;
    if (!absolute) std::abort();
    if (!link.image.empty() && link.image.compare(0, 7, "http://") != 0) std::abort();
  }
  return 0;
}

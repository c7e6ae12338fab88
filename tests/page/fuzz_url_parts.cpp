// Address parts on any bytes: no out-of-bounds read (ASan), and the parts agree with
// each other the way the request and the link scan rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "http/url_parts.h"

constexpr std::size_t kLargestAddress = 256;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every cut is by the positions of a few marks: 256 bytes hold all of them several times,
  // and longer addresses only make each run slower.
  Text address(reinterpret_cast<const char*>(data),
               size < kLargestAddress ? size : kLargestAddress);
  if (address.find('\0') != Text::npos) return 0;  // a Text holds no zero byte
  Text site = page::url_site(address);
  Text folder = page::url_folder(address);
  Text file = page::url_file_name(address);
  Text host = page::url_host(address);
  Text bareHost = page::url_host(address, true);
  Text path = page::url_path(address);
  page::url_port(address);
  page::request_host(address, true);
  page::request_port(address);
  Text requestPath = page::request_path(address);
  if (folder.empty() || folder.back() != '/') std::abort();
  if (path.empty() || path[0] != '/' || requestPath.empty() || requestPath[0] != '/') std::abort();
  if (site.size() < 7 || folder.size() < 8) std::abort();
  if (bareHost.size() > host.size() || file.size() > address.size()) std::abort();
  return 0;
}

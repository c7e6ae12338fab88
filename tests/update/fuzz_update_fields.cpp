// Outside documents through the field extraction and the path and address checks.
#include <cstdint>
#include <cstdlib>

#include "update/update.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Text input(reinterpret_cast<const char*>(data), size);
  Text field = TextBetween(input, "下一版本名字=", "下一版本名字结束");
  // A field is always a piece of its document.
  if (field.size() >= input.size() && !field.empty()) std::abort();
  Text path = UpdateTargetPath("C:\\Tools", field);
  // A path is the folder, one separator and a name without another one.
  if (!path.empty() && (path.compare(0, 9, "C:\\Tools\\") != 0 ||
                        FindText(path.substr(9), "\\") != -1 || FindText(path, ":", 3) != -1)) {
    std::abort();
  }
  AddressParts parts;
  if (SplitAddress(input, parts) && (parts.host.empty() || parts.path.empty() ||
                                     parts.path[0] != '/' || parts.path.find('#') != Text::npos)) {
    std::abort();
  }
  std::array<std::uint8_t, 64> bytes{};
  BytesFromHex(input, bytes);
  return 0;
}

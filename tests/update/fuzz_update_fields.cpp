// Outside documents through the field extraction and the path and address checks.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "update/update.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Text input(reinterpret_cast<const char*>(data), size);
  Text field = TextBetween(input, "下一版本名字=", "下一版本名字结束");
  // A field is always a piece of its document.
  if (field.size() >= input.size() && !field.empty()) std::abort();
  // A name joins the program's folder as one plain name: no separator, no drive or stream.
  Text name = UpdateFileName(field);
  if (FindText(name, "\\") != -1 || FindText(name, ":") != -1) std::abort();
  AddressParts parts;
  if (SplitAddress(input, parts) && (parts.host.empty() || parts.path.empty() ||
                                     parts.path[0] != '/' || parts.path.find('#') != Text::npos)) {
    std::abort();
  }
  std::array<std::uint8_t, 64> bytes{};
  BytesFromHex(input, bytes);
  // Version order: never both ways, and no version is newer than itself.
  Text version = TextBetween(input, "最新版本=", "最新版本END");
  if (IsNewerVersion(version, version) ||
      (IsNewerVersion(version, "V1.2") && IsNewerVersion("V1.2", version))) {
    std::abort();
  }
  // A record always has its six lines, whatever the fields hold.
  std::array<std::uint8_t, 32> digest{};
  Text record = ReleaseRecord("PlinthwoodX5", version, field, 1, digest);
  if (!record.empty() && std::count(record.begin(), record.end(), '\n') != 6) std::abort();
  // A claim holds only values its record can carry: a plain name, a length a download
  // holds, and then always a record.
  ReleaseClaim claim;
  if (ReadReleaseClaim(input, claim) &&
      (claim.fileName.empty() || claim.length < 0 || claim.length >= 2147483647 ||
       UpdateFileName(claim.fileName) != claim.fileName ||
       (claim.version.find_first_of(Text("\r\n\0", 3)) == Text::npos &&
        ClaimRecord(claim).empty()))) {
    std::abort();
  }
  return 0;
}

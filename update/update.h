// The update documents: where they are, the fields cut out of them by their markers, and
// the checks that outside input passes before it chooses a path or an address.
// Portable: no <windows.h>. The fetch and the signature check live in update_win.h.
//
// Errors are results: "" for a field that is not there, false for a check that fails.
#pragma once

#include <array>
#include <cstdint>

#include "text/text.h"

// Elements of UpdateFields (a ValueArray of 10 texts) that the two stages fill.
enum UpdateField : int {
  kLinkPage = 1,        // the link page, whole
  kVersionTextAddress,  // address of the version text
  kVersionText,         // the version text, whole
  kLatestVersion,       // the latest version
  kUpdateAddress,       // address of the download page
  kDownloadPage,        // the download page, whole
  kDownloadAddress,     // address of the new program file
  kFileName,            // file name of the new program file
  kSignature,           // signature of the new program file (hex)
};

// Fetches a document as text; "" when the address is empty or nothing could be read.
using TextFetcher = Text (*)(const Text& address);

// The link page's address on the given host ("host" or "host:port").
Text LinkPageAddress(const Text& host);

// The bytes after the first start marker up to the first end marker after it.
// "" when either marker is missing or the field is empty.
Text TextBetween(const Text& source, const Text& startMarker, const Text& endMarker);

// Version stage: fetches the link page and the version text; fills elements 1 to 4.
void ReadVersionInfo(ValueArray<Text>& fields, const Text& host, TextFetcher fetch);
// Download stage: fetches the download page; fills elements 5 to 9 from element 3 and the page.
void ReadDownloadInfo(ValueArray<Text>& fields, TextFetcher fetch);

// The path of the new program: the program's folder, one "\" and the file name field.
// The field must be a plain name (one leading "\" is allowed and dropped): "" for an empty
// name, ".", "..", or a name holding "\", "/", ":", a wildcard, a character Windows forbids
// in names or a control character.
Text UpdateTargetPath(const Text& programDirectory, const Text& fileNameField);

// True when the address begins with http:// or https:// (the scheme in any letter case).
bool IsWebAddress(const Text& address);

// An address split into its parts, without escaping or unescaping anything.
struct AddressParts {
  bool secure = false;  // https
  Text host;
  int port = 0;
  Text userName;
  Text password;
  Text path;  // from the first "/" after the host, without any fragment; "/" when none
};
// False when the address is not http:// or https://, has no host or a bad port.
bool SplitAddress(const Text& address, AddressParts& parts);

// 64 bytes from exactly 128 hexadecimal digits (either letter case); false otherwise.
// Used for the signature field (r then s) and the public key (X then Y).
bool BytesFromHex(const Text& hex, std::array<std::uint8_t, 64>& out);

// The update documents: where they are, the fields cut out of them by their markers, and
// the checks that outside input passes before it chooses a path or an address.
// Portable: no <windows.h>. The fetch and the signature check live in update_win.h.
//
// Errors are results: "" for a field that is not there, false for a check that fails.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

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
using TextFetcher = std::function<Text(const Text& address)>;

// The link page's address on the given host ("host" or "host:port").
Text LinkPageAddress(const Text& host);

// The bytes after the first start marker up to the first end marker after it.
// "" when either marker is missing or the field is empty.
Text TextBetween(const Text& source, const Text& startMarker, const Text& endMarker);

// Version stage: fetches the link page and the version text; fills elements 1 to 4.
void ReadVersionInfo(ValueArray<Text>& fields, const Text& host, const TextFetcher& fetch);
// Download stage: fetches the download page; fills elements 5 to 9 from element 3 and the page.
void ReadDownloadInfo(ValueArray<Text>& fields, const TextFetcher& fetch);

// The file name of the new program: the field, which must be a plain name (one leading "\"
// is allowed and dropped). "" for an empty name, ".", "..", a name holding "\", "/", ":", a
// wildcard, a character Windows forbids in names or a control character, and a name that
// ends like one of the update's own files (kStagedSuffix, kSetAsideSuffix). The update joins
// it to the program's folder with one "\".
Text UpdateFileName(const Text& fileNameField);

// The names the update gives its own files beside the target: the download lands in the
// staged file (the download's partial and validator files, download_plan.h, are named after
// it), and the file that the checked release replaces is set aside until the next start or
// update removes it. The probe tells whether the folder takes a new file.
extern const char kStagedSuffix[];
extern const char kSetAsideSuffix[];
extern const char kProbeSuffix[];
// True for a name of the folder that is one of the update's own partial or staged files
// (of any release): "<name>.plinth-new", "<name>.plinth-new.tmp" and its ".validator".
bool IsStagedOrPartialName(const Text& name);

// True when candidate is a later version than current. A version is "V" and one or more
// whole numbers of up to 9 digits joined by single dots, compared number by number (a
// missing number is 0): V1.2 < V1.3 < V1.10 = V1.10.0. A text of any other form (a
// lower-case v, a space, a letter) cannot be ordered and is never later.
bool IsNewerVersion(const Text& candidate, const Text& current);

// The release as the version text announces it. Every value is covered by the signature
// (see ReleaseRecord), so it is checked before anything else is fetched or written.
struct ReleaseClaim {
  Text version;                           // the latest-version field, as fetched
  Text fileName;                          // the plain file name (UpdateFileName of the field)
  std::int64_t length = -1;               // the file's length in bytes
  std::array<std::uint8_t, 32> sha256{};  // the file's SHA-256
  Text signatureHex;                      // r then s, 128 hex digits
};
// Cuts the claim out of the version text: the version, file name, length, digest and
// signature fields. False when one is missing or malformed: the length must be decimal
// digits only, below 2 GiB (what the download can hold); the digest exactly 64 hex digits;
// the file name a plain name (UpdateFileName). The signature is not checked here.
bool ReadReleaseClaim(const Text& versionText, ReleaseClaim& claim);
// The release length field's value, or -1 when it is no decimal number from 0 to 2^31 - 2.
std::int64_t ReleaseLengthFromText(const Text& text);

// The product named in every release record.
extern const char kReleaseProduct[];
// The bytes that a release's signature covers: one line per field, each ending in LF:
//   PlinthwoodX5 release 1
//   product=<product>
//   version=<version text as published>
//   file=<file name, without a leading "">
//   length=<file length in bytes, decimal>
//   sha256=<SHA-256 of the file, 64 lower-case hex digits>
// "" when a value holds a line feed, a carriage return or a zero byte: no such release
// was signed, and without them the lines cannot be read two ways.
Text ReleaseRecord(const Text& product, const Text& version, const Text& fileName,
                   std::int64_t length, const std::array<std::uint8_t, 32>& sha256);

// The record of a claim (ReleaseRecord of its values).
Text ClaimRecord(const ReleaseClaim& claim);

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
// 32 bytes from exactly 64 hexadecimal digits (either letter case): the digest field.
bool BytesFromHex(const Text& hex, std::array<std::uint8_t, 32>& out);

// The Win32 side of the update: fetching a document over WinINet and checking the
// release signature of a downloaded file with CNG (bcrypt.dll).
#pragma once

#include "text/text.h"

// The body of a GET of address, up to its first zero byte; "" when the address is empty or
// cannot be split, or connecting, opening or sending fails. The status is not looked at.
// The Internet handle is opened by the first call and kept for the process's lifetime.
Text FetchText(const Text& address);

// True when signatureHex (r then s, 128 hex digits) is a valid ECDSA P-256 signature of the
// SHA-256 of the file's bytes under publicKeyHex (X then Y, 128 hex digits). False for a
// missing or malformed key or signature, a file that cannot be read, or a wrong signature.
bool VerifyFileSignature(const Text& path, const Text& signatureHex, const Text& publicKeyHex);

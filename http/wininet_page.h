// The page and cookie side's late-bound WinINet calls (the download sends its requests with
// them too), bound by name on every call as in http/wininet.h. A null text pointer passes
// "no text" (the function's default).
#pragma once

#include "http/wininet.h"

namespace wininet {

// The connection handle, null on failure. userName and password may be null.
HINTERNET InternetConnectA(HINTERNET session, const Text& server, INTERNET_PORT port,
                           const char* userName, const char* password, DWORD service, DWORD flags,
                           DWORD_PTR context);
// The request handle, null on failure. verb null means GET.
HINTERNET HttpOpenRequestA(HINTERNET connection, const char* verb, const Text& object,
                           const Text& version, const char* referrer, const char** acceptTypes,
                           DWORD flags, DWORD_PTR context);
// 1 or 0. headersLength is in bytes.
int HttpAddRequestHeadersA(HINTERNET request, const Text& headers, DWORD headersLength,
                           DWORD modifiers);
// 1 or 0. Lengths are in bytes; optional may be null with length 0.
int HttpSendRequestA(HINTERNET request, const Text& headers, DWORD headersLength,
                     const char* optional, DWORD optionalLength);
// 1 or 0.
int InternetSetCookieA(const Text& address, const Text& name, const Text& data);
// 1 or 0. bufferLength is in bytes, in: the space offered, out: the length written.
int InternetGetCookieA(const Text& address, const Text& name, char* buffer, DWORD* bufferLength);

}  // namespace wininet

// The HTTP object's WinINet, bound late: each wrapper loads "wininet.dll" and looks its
// function up by name on every call (SystemFunction), so the program never imports WinINet
// for the object. A missing library or export gives the function's own failure result (a
// null handle or 0). The library is never released. Wrappers keep nothing between calls and
// may run on any thread. A null text pointer passes "no text" (the function's default).
#pragma once

#include <windows.h>
#include <wininet.h>

#include "text/text.h"
#include "text/win/win.h"

namespace wininet {

// The function's result unchanged.
BOOL InternetGetConnectedState(DWORD* flags, DWORD reserved);
// The Internet handle, null on failure. proxy and proxyBypass may be null.
HINTERNET InternetOpenA(const Text& agent, DWORD accessType, const char* proxy,
                        const char* proxyBypass, DWORD flags);
// The URL handle, null on failure. headersLength is in bytes.
HINTERNET InternetOpenUrlA(HINTERNET internet, const Text& address, const Text& headers,
                           DWORD headersLength, DWORD flags, DWORD_PTR context);
// The function's result unchanged (nonzero on success). bufferLength is in bytes.
BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                    DWORD* index);
// 1 when the function succeeded, else 0.
int InternetReadFile(HINTERNET file, void* buffer, DWORD bytesToRead, DWORD* bytesRead);
// 1 when the function succeeded, else 0.
int InternetCloseHandle(HINTERNET handle);
// 1 or 0. The parts point into buffers of the caller, lengths in bytes.
int InternetCrackUrlA(const Text& address, DWORD flags, URL_COMPONENTSA* parts);
// The function's result unchanged.
BOOL InternetSetOptionA(HINTERNET handle, DWORD option, void* buffer, DWORD bufferLength);
// The previous callback, INTERNET_INVALID_STATUS_CALLBACK on failure. Child handles inherit
// the callback of the handle they are opened from.
INTERNET_STATUS_CALLBACK InternetSetStatusCallbackA(HINTERNET handle,
                                                    INTERNET_STATUS_CALLBACK callback);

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
// The cookie state (COOKIE_STATE_ACCEPT, ...), 0 on failure. flags: INTERNET_COOKIE_HTTPONLY
// lets the store take and replace cookies marked HttpOnly.
DWORD InternetSetCookieExA(const Text& address, const Text& name, const Text& data, DWORD flags);
// 1 or 0. buffer may be null to ask for the length. bufferLength is in bytes, in: the space
// offered, out: the length written, or the length needed (ERROR_INSUFFICIENT_BUFFER).
int InternetGetCookieExA(const Text& address, const Text& name, char* buffer, DWORD* bufferLength,
                         DWORD flags);

// The object's cookie store: every read and write passes INTERNET_COOKIE_HTTPONLY, so that
// cookies marked HttpOnly are stored, read and deleted like the others.
// Whether the store took name=data for address (accepted, or kept for the session only).
bool StoreCookie(const Text& address, const Text& name, const Text& data);
// The cookie text of address ("a=1; b=2") however long it is; "" when none or unreadable.
Text CookieText(const Text& address);

// Owns one WinINet handle and closes it through the wrapper above.
using InternetHandle = Unique<HINTERNET, InternetCloseHandle>;

// Bounds each wait of a request (connecting, sending, receiving) by the time left, at least
// 1 ms: WinINet sets these on the socket when the request is sent, and a wait that runs out
// fails the call. setOption is an InternetSetOptionA, bound by whichever caller holds one.
template <class SetOption>
void LimitRequestWaits(SetOption setOption, HINTERNET request, DWORD leftMs) {
  if (leftMs == 0) leftMs = 1;
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                       INTERNET_OPTION_RECEIVE_TIMEOUT}) {
    setOption(request, option, &leftMs, sizeof leftMs);
  }
}

}  // namespace wininet

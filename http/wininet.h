// WinINet bound late: each wrapper loads "wininet.dll" and looks its function up by name
// on every call, so the program never imports WinINet for the HTTP object. A missing
// library or export gives the function's own failure result (a null handle or 0).
// The library is never released. Wrappers keep nothing between calls and may run on
// any thread.
#pragma once

#include <windows.h>
#include <wininet.h>

#include "text/text.h"

namespace wininet {

// The function named `name` in wininet.dll as a pointer of type Fn, or null.
template <class Fn>
Fn Bind(const char* name) {
  HMODULE library = LoadLibraryA("wininet.dll");
  if (library == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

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

}  // namespace wininet

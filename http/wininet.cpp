/*
 * Forwards each call to the wininet.dll export of the same name, passing each Text argument as its
 * character pointer and raw pointers as given. The function pointer type written in each Bind call
 * must match the export's signature exactly, because Bind casts whatever GetProcAddress returns.
 * Wrappers that answer 1 or 0 call the export only when Bind found it, so an unbound export and a
 * failed call read alike. The other wrappers hand back the export's BOOL or handle untouched.
 */
#include "http/wininet.h"

namespace wininet {

BOOL InternetGetConnectedState(DWORD* flags, DWORD reserved) {
  auto fn = Bind<BOOL(WINAPI*)(LPDWORD, DWORD)>("InternetGetConnectedState");
  return fn ? fn(flags, reserved) : FALSE;
}

HINTERNET InternetOpenA(const Text& agent, DWORD accessType, const char* proxy,
                        const char* proxyBypass, DWORD flags) {
  auto fn = Bind<HINTERNET(WINAPI*)(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD)>("InternetOpenA");
  return fn ? fn(agent.c_str(), accessType, proxy, proxyBypass, flags) : nullptr;
}

HINTERNET InternetOpenUrlA(HINTERNET internet, const Text& address, const Text& headers,
                           DWORD headersLength, DWORD flags, DWORD_PTR context) {
  auto fn = Bind<HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR)>(
      "InternetOpenUrlA");
  return fn ? fn(internet, address.c_str(), headers.c_str(), headersLength, flags, context)
            : nullptr;
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                    DWORD* index) {
  auto fn = Bind<BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD, LPDWORD)>("HttpQueryInfoA");
  return fn ? fn(request, infoLevel, buffer, bufferLength, index) : FALSE;
}

int InternetReadFile(HINTERNET file, void* buffer, DWORD bytesToRead, DWORD* bytesRead) {
  auto fn = Bind<BOOL(WINAPI*)(HINTERNET, LPVOID, DWORD, LPDWORD)>("InternetReadFile");
  return fn && fn(file, buffer, bytesToRead, bytesRead) ? 1 : 0;
}

int InternetCloseHandle(HINTERNET handle) {
  auto fn = Bind<BOOL(WINAPI*)(HINTERNET)>("InternetCloseHandle");
  return fn && fn(handle) ? 1 : 0;
}

int InternetCrackUrlA(const Text& address, DWORD flags, URL_COMPONENTSA* parts) {
  auto fn = Bind<BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPURL_COMPONENTSA)>("InternetCrackUrlA");
  // The length passed is the Text's byte count, so the export reads exactly the Text's bytes.
  return fn && fn(address.c_str(), static_cast<DWORD>(address.size()), flags, parts) ? 1 : 0;
}

BOOL InternetSetOptionA(HINTERNET handle, DWORD option, void* buffer, DWORD bufferLength) {
  auto fn = Bind<BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, DWORD)>("InternetSetOptionA");
  return fn ? fn(handle, option, buffer, bufferLength) : FALSE;
}

INTERNET_STATUS_CALLBACK InternetSetStatusCallbackA(HINTERNET handle,
                                                    INTERNET_STATUS_CALLBACK callback) {
  auto fn = Bind<INTERNET_STATUS_CALLBACK(WINAPI*)(HINTERNET, INTERNET_STATUS_CALLBACK)>(
      "InternetSetStatusCallbackA");
  // When the export is unbound, this returns the same value the export itself uses for failure, so
  // a caller tests one value for both cases.
  return fn ? fn(handle, callback) : INTERNET_INVALID_STATUS_CALLBACK;
}

}  // namespace wininet

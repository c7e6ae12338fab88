/*
 * Each wrapper binds its export by name through Bind from http/wininet.h, then forwards every Text
 * argument as a character pointer and every raw char pointer untouched, so a null verb, referrer,
 * user name or password reaches the export as null. Wrappers that return a handle give null when
 * the export is unbound. The others fold an unbound export and a failed call into 0, and any
 * success into 1. The handles chain together: a session is passed to InternetConnectA, the
 * connection it returns is passed to HttpOpenRequestA, and that request takes added headers and is
 * then sent.
 */
#include "http/wininet_page.h"

namespace wininet {

HINTERNET InternetConnectA(HINTERNET session, const Text& server, INTERNET_PORT port,
                           const char* userName, const char* password, DWORD service, DWORD flags,
                           DWORD_PTR context) {
  auto fn = Bind<HINTERNET(WINAPI*)(HINTERNET, LPCSTR, INTERNET_PORT, LPCSTR, LPCSTR, DWORD, DWORD,
                                    DWORD_PTR)>("InternetConnectA");
  return fn ? fn(session, server.c_str(), port, userName, password, service, flags, context)
            : nullptr;
}

HINTERNET HttpOpenRequestA(HINTERNET connection, const char* verb, const Text& object,
                           const Text& version, const char* referrer, const char** acceptTypes,
                           DWORD flags, DWORD_PTR context) {
  auto fn = Bind<HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR*, DWORD,
                                    DWORD_PTR)>("HttpOpenRequestA");
  return fn ? fn(connection, verb, object.c_str(), version.c_str(), referrer, acceptTypes, flags,
                 context)
            : nullptr;
}

int HttpAddRequestHeadersA(HINTERNET request, const Text& headers, DWORD headersLength,
                           DWORD modifiers) {
  auto fn = Bind<BOOL(WINAPI*)(HINTERNET, LPCSTR, DWORD, DWORD)>("HttpAddRequestHeadersA");
  return fn && fn(request, headers.c_str(), headersLength, modifiers) ? 1 : 0;
}

int HttpSendRequestA(HINTERNET request, const Text& headers, DWORD headersLength,
                     const char* optional, DWORD optionalLength) {
  auto fn = Bind<BOOL(WINAPI*)(HINTERNET, LPCSTR, DWORD, LPVOID, DWORD)>("HttpSendRequestA");
  // The export's signature takes a non-const pointer for the optional body, so the const is cast
  // away here; the wrapper itself writes nothing through it.
  return fn && fn(request, headers.c_str(), headersLength, const_cast<char*>(optional),
                  optionalLength)
             ? 1
             : 0;
}

int InternetSetCookieA(const Text& address, const Text& name, const Text& data) {
  auto fn = Bind<BOOL(WINAPI*)(LPCSTR, LPCSTR, LPCSTR)>("InternetSetCookieA");
  return fn && fn(address.c_str(), name.c_str(), data.c_str()) ? 1 : 0;
}

int InternetGetCookieA(const Text& address, const Text& name, char* buffer, DWORD* bufferLength) {
  auto fn = Bind<BOOL(WINAPI*)(LPCSTR, LPCSTR, LPSTR, LPDWORD)>("InternetGetCookieA");
  return fn && fn(address.c_str(), name.c_str(), buffer, bufferLength) ? 1 : 0;
}

}  // namespace wininet

/*
 * Thin WinINet wrappers that each look up their function through SYSTEM_FUNCTION at call time,
 * forward the arguments and hand Text values over as C strings. Several fold the function's BOOL
 * into 1 or 0, so a missing export and a failed call give the same result. StoreCookie and
 * CookieText build on the two cookie wrappers.
 */
#include "http/late_wininet_win.h"

#include <algorithm>
#include <vector>

namespace {
constexpr const wchar_t* kDll = L"wininet.dll";
}

namespace wininet {

BOOL InternetGetConnectedState(DWORD* flags, DWORD reserved) {
  auto fn = SYSTEM_FUNCTION(kDll, InternetGetConnectedState);
  return fn ? fn(flags, reserved) : FALSE;
}

HINTERNET InternetOpenA(const Text& agent, DWORD accessType, const char* proxy,
                        const char* proxyBypass, DWORD flags) {
  auto fn = SYSTEM_FUNCTION(kDll, InternetOpenA);
  return fn ? fn(agent.c_str(), accessType, proxy, proxyBypass, flags) : nullptr;
}

HINTERNET InternetOpenUrlA(HINTERNET internet, const Text& address, const Text& headers,
                           DWORD headersLength, DWORD flags, DWORD_PTR context) {
  auto fn = SYSTEM_FUNCTION(kDll, InternetOpenUrlA);
  return fn ? fn(internet, address.c_str(), headers.c_str(), headersLength, flags, context)
            : nullptr;
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                    DWORD* index) {
  auto fn = SYSTEM_FUNCTION(kDll, HttpQueryInfoA);
  return fn ? fn(request, infoLevel, buffer, bufferLength, index) : FALSE;
}

int InternetReadFile(HINTERNET file, void* buffer, DWORD bytesToRead, DWORD* bytesRead) {
  auto fn = SYSTEM_FUNCTION(kDll, InternetReadFile);
  // && binds before ?:, so a missing export gives 0 without a call, and any nonzero BOOL becomes
  // 1.
  return fn && fn(file, buffer, bytesToRead, bytesRead) ? 1 : 0;
}

int InternetCloseHandle(HINTERNET handle) {
  auto fn = SYSTEM_FUNCTION(kDll, InternetCloseHandle);
  return fn && fn(handle) ? 1 : 0;
}

int InternetCrackUrlA(const Text& address, DWORD flags, URL_COMPONENTSA* parts) {
  auto fn = SYSTEM_FUNCTION(kDll, InternetCrackUrlA);
  return fn && fn(address.c_str(), static_cast<DWORD>(address.size()), flags, parts) ? 1 : 0;
}

BOOL InternetSetOptionA(HINTERNET handle, DWORD option, void* buffer, DWORD bufferLength) {
  auto fn = SYSTEM_FUNCTION(kDll, InternetSetOptionA);
  return fn ? fn(handle, option, buffer, bufferLength) : FALSE;
}

INTERNET_STATUS_CALLBACK InternetSetStatusCallbackA(HINTERNET handle,
                                                    INTERNET_STATUS_CALLBACK callback) {
  auto fn = SYSTEM_FUNCTION(kDll, InternetSetStatusCallbackA);
  // A missing export gives INTERNET_INVALID_STATUS_CALLBACK, the same value the function itself
  // returns on failure, so callers test one value.
  return fn ? fn(handle, callback) : INTERNET_INVALID_STATUS_CALLBACK;
}

HINTERNET InternetConnectA(HINTERNET session, const Text& server, INTERNET_PORT port,
                           const char* userName, const char* password, DWORD service, DWORD flags,
                           DWORD_PTR context) {
  auto fn = SYSTEM_FUNCTION(kDll, InternetConnectA);
  return fn ? fn(session, server.c_str(), port, userName, password, service, flags, context)
            : nullptr;
}

HINTERNET HttpOpenRequestA(HINTERNET connection, const char* verb, const Text& object,
                           const Text& version, const char* referrer, const char** acceptTypes,
                           DWORD flags, DWORD_PTR context) {
  auto fn = SYSTEM_FUNCTION(kDll, HttpOpenRequestA);
  return fn ? fn(connection, verb, object.c_str(), version.c_str(), referrer, acceptTypes, flags,
                 context)
            : nullptr;
}

int HttpAddRequestHeadersA(HINTERNET request, const Text& headers, DWORD headersLength,
                           DWORD modifiers) {
  auto fn = SYSTEM_FUNCTION(kDll, HttpAddRequestHeadersA);
  return fn && fn(request, headers.c_str(), headersLength, modifiers) ? 1 : 0;
}

int HttpSendRequestA(HINTERNET request, const Text& headers, DWORD headersLength,
                     const char* optional, DWORD optionalLength) {
  auto fn = SYSTEM_FUNCTION(kDll, HttpSendRequestA);
  // The cast only meets the function's non-const parameter for the optional data.
  return fn && fn(request, headers.c_str(), headersLength, const_cast<char*>(optional),
                  optionalLength)
             ? 1
             : 0;
}

DWORD InternetSetCookieExA(const Text& address, const Text& name, const Text& data, DWORD flags) {
  auto fn = SYSTEM_FUNCTION(kDll, InternetSetCookieExA);
  return fn ? fn(address.c_str(), name.c_str(), data.c_str(), flags, 0) : 0;
}

int InternetGetCookieExA(const Text& address, const Text& name, char* buffer, DWORD* bufferLength,
                         DWORD flags) {
  auto fn = SYSTEM_FUNCTION(kDll, InternetGetCookieExA);
  return fn && fn(address.c_str(), name.c_str(), buffer, bufferLength, flags, nullptr) ? 1 : 0;
}

bool StoreCookie(const Text& address, const Text& name, const Text& data) {
  // COOKIE_STATE_ACCEPT, LEASH and DOWNGRADE count as stored; any other state, and 0 from a failed
  // or missing call, give false.
  const DWORD state = InternetSetCookieExA(address, name, data, INTERNET_COOKIE_HTTPONLY);
  return state == COOKIE_STATE_ACCEPT || state == COOKIE_STATE_LEASH ||
         state == COOKIE_STATE_DOWNGRADE;
}

Text CookieText(const Text& address) {
  // Asked again with the length the store reports, should it grow between two calls.
  std::vector<char> buffer(256);
  // Example: the first call offers 255 bytes. A longer text fails with ERROR_INSUFFICIENT_BUFFER
  // and its needed length L, the buffer grows to L + 1, and the next call offers L. Four attempts
  // bound the loop if the text keeps growing.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // One byte is held back from the space offered, so the buffer always has room past what the
    // function may write.
    DWORD length = static_cast<DWORD>(buffer.size() - 1);
    if (InternetGetCookieExA(address, "", buffer.data(), &length, INTERNET_COOKIE_HTTPONLY))
      return BytesToText(buffer.data(), std::min<std::size_t>(length, buffer.size() - 1));
    // GetLastError is read before any other call can change it. A needed length that is not above
    // the current size means growing won't help. A missing export leaves length at size - 1, which
    // also ends the loop here.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length < buffer.size()) return Text();
    buffer.assign(length + 1, '\0');
  }
  return Text();
}

}  // namespace wininet

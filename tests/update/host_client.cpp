/*
 * Fetches control routes from a local HTTP host through WinINet, and reads files whole into byte
 * strings. AskUpdateHost opens one session and opens the URL with caching off. It closes the
 * request before the session, and failures come back as marker texts, not errors.
 */
#include "tests/update/host_client.h"

#include <windows.h>
#include <wininet.h>

#include <fstream>
#include <iterator>

std::string AskUpdateHost(const std::string& port, const std::string& route) {
  std::string body;
  HINTERNET session = InternetOpenW(L"update-test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  if (!session) return "(no session)";
  const std::string address = "http://127.0.0.1:" + port + route;
  const std::wstring url(address.begin(), address.end());
  if (HINTERNET request = InternetOpenUrlW(
          session, url.c_str(), nullptr, 0,
          INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE, 0)) {
    char buffer[4096];
    DWORD got = 0;
    // A failed read and the end of the data both stop the loop, so a body cut short is returned as
    // it stands.
    while (InternetReadFile(request, buffer, sizeof(buffer), &got) && got > 0) {
      body.append(buffer, got);
    }
    InternetCloseHandle(request);
  } else {
    body = "(no answer)";
  }
  InternetCloseHandle(session);
  return body;
}

std::string ReadFileBytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

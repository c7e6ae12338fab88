#include "update/update_win.h"

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <memory>
#include <vector>

#include "http/late_wininet_win.h"
#include "http/request_text.h"
#include "text/win/win.h"
#include "text/win/worker.h"
#include "update/update.h"

namespace {

// WinINet, loaded by the first fetch rather than at start-up (see SystemFunction). Once
// loaded it stays, so the functions are looked up once.
struct WinInet {
  static constexpr const wchar_t* kDll = L"wininet.dll";
  decltype(&::InternetOpenA) InternetOpenA = SYSTEM_FUNCTION(kDll, InternetOpenA);
  decltype(&::InternetConnectA) InternetConnectA = SYSTEM_FUNCTION(kDll, InternetConnectA);
  decltype(&::InternetSetOptionA) InternetSetOptionA = SYSTEM_FUNCTION(kDll, InternetSetOptionA);
  decltype(&::HttpOpenRequestA) HttpOpenRequestA = SYSTEM_FUNCTION(kDll, HttpOpenRequestA);
  decltype(&::HttpSendRequestA) HttpSendRequestA = SYSTEM_FUNCTION(kDll, HttpSendRequestA);
  decltype(&::HttpQueryInfoA) HttpQueryInfoA = SYSTEM_FUNCTION(kDll, HttpQueryInfoA);
  decltype(&::InternetReadFile) InternetReadFile = SYSTEM_FUNCTION(kDll, InternetReadFile);
  decltype(&::InternetCloseHandle) InternetCloseHandle = SYSTEM_FUNCTION(kDll, InternetCloseHandle);

  bool Complete() const {
    return InternetOpenA && InternetConnectA && InternetSetOptionA && HttpOpenRequestA &&
           HttpSendRequestA && HttpQueryInfoA && InternetReadFile && InternetCloseHandle;
  }
};

const WinInet& Net() {
  static const WinInet net;
  return net;
}

// A handle exists only once the table is complete, so its closer is there.
void CloseInternetHandle(HINTERNET handle) {
  Net().InternetCloseHandle(handle);
}
using InternetHandle = Unique<HINTERNET, CloseInternetHandle>;

// The session handle of every fetch, opened by the first one. Never closed: it lives as long
// as the process, and a fetch given up at its deadline may still use it on its own thread.
HINTERNET Session() {
  static HINTERNET session =
      Net().InternetOpenA(kBrowserUserAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  return session;
}

DWORD ReadBufferSize(HINTERNET request) {
  DWORD announced = 0;
  DWORD size = sizeof(announced);
  if (!Net().HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &announced,
                            &size, nullptr)) {
    return 10240;
  }
  auto length = static_cast<std::int32_t>(announced);
  if (length <= 0) return 10240;
  return length >= 102400 ? 102400 : static_cast<DWORD>(length) + 1;
}

// True when the answer announces more than a document may hold.
bool AnnouncesTooMuch(HINTERNET request) {
  char value[32] = {};
  DWORD valueBytes = sizeof(value) - 1;
  if (!Net().HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, value, &valueBytes, nullptr)) {
    return false;
  }
  // Digits only: anything else is no length and the reads decide.
  std::uint64_t length = 0;
  for (DWORD i = 0; i < valueBytes; ++i) {
    if (value[i] < '0' || value[i] > '9') return false;
    length = length * 10 + static_cast<std::uint64_t>(value[i] - '0');
    if (length > kLargestDocumentBytes) return true;
  }
  return false;
}

// One fetch, shared by the waiting thread and the fetch's own thread. The waiter reads the
// body only after the thread has ended; past the deadline it sets abandoned and leaves.
struct FetchRecord {
  Text address;
  Deadline deadline;
  std::atomic<bool> abandoned{false};
  Text body;
};

Text Fetch(const FetchRecord& record) {
  AddressParts parts;
  if (!SplitAddress(record.address, parts)) return Text();
  const WinInet& net = Net();
  if (!net.Complete()) return Text();
  HINTERNET session = Session();
  if (!session) return Text();

  InternetHandle connection(net.InternetConnectA(
      session, parts.host.c_str(), static_cast<INTERNET_PORT>(parts.port),
      parts.userName.empty() ? nullptr : parts.userName.c_str(),
      parts.password.empty() ? nullptr : parts.password.c_str(), INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) return Text();
  // The system's proxy configuration; the program has none of its own.
  INTERNET_PROXY_INFO proxy{INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr};
  net.InternetSetOptionA(session, INTERNET_OPTION_PROXY, &proxy, sizeof(proxy));
  char empty[] = "";
  net.InternetSetOptionA(connection.Get(), INTERNET_OPTION_PROXY_USERNAME, empty, 0);
  net.InternetSetOptionA(connection.Get(), INTERNET_OPTION_PROXY_PASSWORD, empty, 0);

  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
  if (parts.secure) flags |= INTERNET_FLAG_SECURE;
  InternetHandle request(net.HttpOpenRequestA(connection.Get(), "GET", parts.path.c_str(),
                                              "HTTP/1.0", nullptr, nullptr, flags, 0));
  if (!request) return Text();
  // Each wait of this fetch ends by the deadline or shortly after it.
  wininet::LimitRequestWaits(net.InternetSetOptionA, request.Get(), record.deadline.LeftMs());
  const char headers[] = "Accept: */*\r\n\r\n";
  if (!net.HttpSendRequestA(request.Get(), headers, sizeof(headers) - 1, nullptr, 0)) return Text();
  if (AnnouncesTooMuch(request.Get())) return Text();

  std::vector<char> buffer(ReadBufferSize(request.Get()));
  std::vector<char> body;
  for (;;) {
    if (record.abandoned.load() || record.deadline.Passed()) return Text();
    DWORD got = 0;
    // A failed read ends the body: what came before it is the document. (WinINet may hand
    // over the bytes that came before the failure with the failed read itself.)
    bool read = net.InternetReadFile(request.Get(), buffer.data(),
                                     static_cast<DWORD>(buffer.size()), &got) != FALSE;
    if (got > buffer.size()) got = 0;
    if (body.size() + got > kLargestDocumentBytes) return Text();
    body.insert(body.end(), buffer.begin(), buffer.begin() + got);
    if (!read || got == 0) break;
  }
  return BytesToText(body.data(), body.size());
}

}  // namespace

Text FetchTextBefore(const Text& address, const Deadline& deadline) {
  if (address.empty()) return Text();
  auto record = std::make_shared<FetchRecord>();
  record->address = address;
  record->deadline = deadline;
  UniqueHandle thread = StartWorker([record] { record->body = Fetch(*record); });
  if (!thread) return Text();
  // The button that started the fetch is disabled meanwhile, so nothing starts another. A
  // quit is for the message loop below this one: the wait stops so that it gets there.
  if (WaitServingMessages(thread.Get(), deadline, kWakeAllMessages) == WaitOutcome::kSignaled) {
    return std::move(record->body);
  }
  record->abandoned.store(true);
  return Text();
}

Text FetchText(const Text& address) {
  return FetchTextBefore(address, Deadline::In(kUpdateStageLimitMs));
}

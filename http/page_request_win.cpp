// Page requests through WinINet: a blocking one that keeps the calling window alive,
// and one on a worker thread with a time limit.
#include <memory>
#include <mutex>

#include "http/http_class.h"
#include "http/page_win.h"
#include "http/request_text.h"
#include "http/url_parts.h"
#include "text/win/win.h"

namespace {

constexpr DWORD kAccessDirect = 1;
constexpr DWORD kAccessNamedProxy = 3;
constexpr DWORD kServiceHttp = 3;
constexpr DWORD kFlagReload = 0x80000000;
constexpr DWORD kFlagNoCookies = 0x00080000;
constexpr DWORD kQueryRawHeadersCrLf = 22;
constexpr DWORD kReadSize = 512;
constexpr DWORD kHeaderBufferSize = 1024;
constexpr int kDefaultLimitSeconds = 90;
constexpr DWORD kWakeMask = 0x04BF;
constexpr DWORD kWaitTimeout = 258;

const char kRecordMarker[] = "Bramblet";
const char kResultMarker[] = "Bramblet_OK";

DWORD LengthOf(const Text& text) {
  return static_cast<DWORD>(text.size());
}

// No proxy (all spaces counts as none) opens direct; the caller decides how "no proxy
// name" is passed.
HINTERNET OpenSession(const Text& proxy, const char* directProxyName) {
  if (RemoveAllSpaces(proxy).empty())
    return wininet::InternetOpenA(page::kUserAgent, kAccessDirect, directProxyName, "", 0);
  Text named = ConcatTexts("http=", proxy);
  return wininet::InternetOpenA(page::kUserAgent, kAccessNamedProxy, named.c_str(), "", 0);
}

ByteArray ReadBody(HINTERNET request, bool processMessages) {
  ByteArray body;
  for (;;) {
    ByteArray buffer(kReadSize);
    if (processMessages) page::ProcessWaitingMessages();
    DWORD read = 0;
    wininet::InternetReadFile(request, buffer.data(), kReadSize, &read);
    if (read == 0) break;
    body.insert(body.end(), buffer.begin(), buffer.begin() + read);
  }
  return body;
}

// The raw response headers; 1024 spaces when they do not fit or cannot be read.
Text ResponseHeaders(HINTERNET request) {
  ByteArray buffer(kHeaderBufferSize, ' ');
  DWORD length = kHeaderBufferSize;
  if (!wininet::HttpQueryInfoA(request, kQueryRawHeadersCrLf, buffer.data(), &length, nullptr))
    return Text(kHeaderBufferSize, ' ');
  return BytesToText(buffer);
}

void StoreResponseCookies(const Text& headerText, const Text& host, bool processMessages) {
  const Text site = ConcatTexts("http://", host);
  for (const page::SetCookie& cookie : page::SetCookiesOf(headerText)) {
    wininet::InternetSetCookieA(site, cookie.name, cookie.value);
    if (processMessages) page::ProcessWaitingMessages();
  }
}

// What the caller of a timed request and its worker share. The worker fills the result
// unless the caller has given up; the caller closes the handles at its limit so that the
// worker's blocking calls fail and the worker ends by itself. Each handle is closed by
// whichever side takes it out of its slot first.
struct TimedRecord {
  std::mutex lock;
  std::vector<Text> texts;  // the marker, then address ... cookies
  bool abandoned = false;
  HINTERNET handles[3] = {};  // session, connection, request
  Text marker;
  Text headerText;
  ByteArray body;

  enum Slot { kSession, kConnection, kRequest };

  // Keeps handle in its slot; false (and the handle closed) when the caller gave up.
  bool Keep(Slot slot, HINTERNET handle) {
    {
      std::lock_guard<std::mutex> guard(lock);
      if (!abandoned) {
        handles[slot] = handle;
        return true;
      }
    }
    wininet::InternetCloseHandle(handle);
    return false;
  }
  // Closes the request, the connection and the session, in that order, once.
  void CloseHandles() {
    HINTERNET taken[3];
    {
      std::lock_guard<std::mutex> guard(lock);
      for (int i = 0; i < 3; ++i) taken[i] = std::exchange(handles[i], nullptr);
    }
    for (int i = 2; i >= 0; --i)
      if (taken[i] != nullptr) wininet::InternetCloseHandle(taken[i]);
  }
};

void RunTimedRequest(TimedRecord& record) {
  std::vector<Text> texts;
  {
    std::lock_guard<std::mutex> guard(record.lock);
    if (record.texts.size() != 9 || record.texts[0] != kRecordMarker) return;
    texts.swap(record.texts);
  }
  const Text& address = texts[1];
  const Text& method = texts[2];
  const Text& proxy = texts[3];
  const Text& userName = texts[4];
  const Text& password = texts[5];
  Text headers = texts[6];
  const Text& postData = texts[7];
  const Text& cookies = texts[8];

  const Text host = page::request_host(address, false);
  const Text path = page::request_path(address);
  const auto port = static_cast<INTERNET_PORT>(page::request_port(address));

  HINTERNET session = OpenSession(proxy, nullptr);
  if (session == nullptr || !record.Keep(TimedRecord::kSession, session)) return;
  HINTERNET connection = wininet::InternetConnectA(
      session, host, port, RemoveAllSpaces(userName).empty() ? nullptr : userName.c_str(),
      RemoveAllSpaces(password).empty() ? nullptr : password.c_str(), kServiceHttp, 0, 0);
  if (connection == nullptr || !record.Keep(TimedRecord::kConnection, connection))
    return record.CloseHandles();
  const bool withCookies = !TrimSpaces(cookies).empty();
  HINTERNET request = wininet::HttpOpenRequestA(
      connection, method.empty() ? nullptr : method.c_str(), path, "HTTP/1.1", nullptr, nullptr,
      withCookies ? kFlagReload : kFlagNoCookies, 0);
  if (request == nullptr || !record.Keep(TimedRecord::kRequest, request))
    return record.CloseHandles();

  headers = page::CompleteHeaders(headers, address);
  if (withCookies) {
    Text cookieHeader = ConcatTexts("Cookie: ", cookies, "\r\n");
    wininet::HttpAddRequestHeadersA(request, cookieHeader, LengthOf(cookieHeader), 0);
  }
  const Text verb = ToUpperCase(method);
  if (verb.empty() || verb == "GET") {
    wininet::HttpSendRequestA(request, headers, LengthOf(headers), nullptr, 0);
  } else if (verb == "POST") {
    if (!postData.empty()) {
      if (FindText(headers, "Content-Type: ", 1, true) == -1) headers += page::kFormHeader;
      headers += page::LengthHeader(postData);
    }
    wininet::HttpSendRequestA(request, headers, LengthOf(headers), postData.c_str(),
                              LengthOf(postData));
  } else {
    return record.CloseHandles();
  }
  ByteArray body = ReadBody(request, false);
  Text headerText = ResponseHeaders(request);
  {
    std::lock_guard<std::mutex> guard(record.lock);
    if (record.abandoned) return;
    record.marker = kResultMarker;
    record.headerText = headerText;
    record.body = std::move(body);
  }
  record.CloseHandles();
  StoreResponseCookies(headerText, host, false);
}

DWORD WINAPI TimedRequestThread(LPVOID parameter) {
  // The thread's own share of the record.
  std::unique_ptr<std::shared_ptr<TimedRecord>> share(
      static_cast<std::shared_ptr<TimedRecord>*>(parameter));
  RunTimedRequest(**share);
  return 0;
}

}  // namespace

ByteArray HTTP类::page_request(const Text& address, const Text& method, const Text& proxy,
                               Text* headers, const Text& postData, Text* responseHeaders) {
  const ByteArray failure(255, 0);
  const Text host = page::url_host(address, true);
  const Text path = page::url_path(address);
  const auto port = static_cast<INTERNET_PORT>(page::url_port(address));

  page::InternetHandle session(OpenSession(proxy, ""));
  if (!session) return failure;
  page::InternetHandle connection(
      wininet::InternetConnectA(session.Get(), host, port, "", "", kServiceHttp, 0, 0));
  if (!connection) return failure;
  page::InternetHandle request(
      wininet::HttpOpenRequestA(connection.Get(), method.empty() ? nullptr : method.c_str(), path,
                                "HTTP/1.1", nullptr, nullptr, kFlagReload, 0));
  if (!request) return failure;

  Text headerText = page::CompleteHeaders(headers != nullptr ? *headers : Text(), address);
  if (method.empty() || method == "GET") {
    wininet::HttpSendRequestA(request.Get(), headerText, LengthOf(headerText), nullptr, 0);
  } else if (method == "POST") {
    if (!postData.empty()) {
      headerText += page::kFormHeader;
      headerText += page::LengthHeader(postData);
    }
    wininet::HttpSendRequestA(request.Get(), headerText, LengthOf(headerText), postData.c_str(),
                              LengthOf(postData));
  } else {
    if (headers != nullptr) *headers = headerText;
    return failure;
  }
  if (headers != nullptr) *headers = headerText;

  ByteArray body = ReadBody(request.Get(), true);
  Text responseText = ResponseHeaders(request.Get());
  if (responseHeaders != nullptr) *responseHeaders = responseText;
  request.Reset();
  connection.Reset();
  session.Reset();
  StoreResponseCookies(responseText, host, true);
  return body;
}

Text HTTP类::page_text(const Text& address, const Text&) {
  return BytesToText(page_request(address));
}

ByteArray HTTP类::page_request_timed(const Text& address, const Text& method, const Text& proxy,
                                     const Text& userName, const Text& password,
                                     const Text& headers, const Text& postData,
                                     std::int32_t seconds, Text* responseHeaders,
                                     const Text& cookies) {
  auto record = std::make_shared<TimedRecord>();
  record->texts = {kRecordMarker, address, method,   proxy,  userName,
                   password,      headers, postData, cookies};
  auto* share = new std::shared_ptr<TimedRecord>(record);
  UniqueHandle thread(CreateThread(nullptr, 0, TimedRequestThread, share, 0, nullptr));
  if (!thread) {
    delete share;
    return ByteArray();
  }
  // A limit of 0 (or below, which has no meaning) is the default.
  const long long limitSeconds = seconds > 0 ? seconds : kDefaultLimitSeconds;
  const DWORD limitMs = static_cast<DWORD>(
      limitSeconds * 1000 < static_cast<long long>(INFINITE) ? limitSeconds * 1000 : INFINITE - 1);
  HANDLE waited = thread.Get();
  DWORD outcome;
  do {
    outcome = MsgWaitForMultipleObjects(1, &waited, FALSE, limitMs, kWakeMask);
    page::ProcessWaitingMessages();
  } while (outcome != WAIT_OBJECT_0 && outcome != kWaitTimeout && outcome != WAIT_FAILED);

  const bool finished = outcome == WAIT_OBJECT_0;
  if (!finished) {
    // Never terminate the worker: that could leave WinINet's locks held. Closing its
    // handles makes its blocking calls fail; its late result is discarded.
    {
      std::lock_guard<std::mutex> guard(record->lock);
      record->abandoned = true;
    }
    record->CloseHandles();
  }
  Text marker, headerText;
  ByteArray body;
  {
    std::lock_guard<std::mutex> guard(record->lock);
    marker = record->marker;
    headerText = record->headerText;
    body = std::move(record->body);
  }
  if (!finished || marker != kResultMarker) body.clear();
  if (responseHeaders != nullptr) *responseHeaders = finished ? headerText : Text();
  return body;
}

// Page requests through WinINet: a blocking one that keeps the calling window alive,
// and one on a worker thread with a time limit.
#include <memory>
#include <mutex>

#include "http/http_class.h"
#include "http/late_wininet_win.h"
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

const char kRecordMarker[] = "Bramblet";
const char kResultMarker[] = "Bramblet_OK";

DWORD LengthOf(const Text& text) {
  return static_cast<DWORD>(text.size());
}

// No proxy (all spaces counts as none) opens direct; the caller decides how "no proxy
// name" is passed.
HINTERNET OpenSession(const Text& proxy, const char* directProxyName) {
  if (RemoveAllSpaces(proxy).empty())
    return wininet::InternetOpenA(kBrowserUserAgent, kAccessDirect, directProxyName, "", 0);
  Text named = ConcatTexts("http=", proxy);
  return wininet::InternetOpenA(kBrowserUserAgent, kAccessNamedProxy, named.c_str(), "", 0);
}

// Reads the whole body, letting the calling thread's window messages be processed between
// reads. False when the program ends meanwhile: the body is then not read to its end.
bool ReadBody(HINTERNET request, ByteArray& body) {
  for (;;) {
    ByteArray buffer(kReadSize);
    if (DispatchWaitingMessages()) return false;
    DWORD read = 0;
    wininet::InternetReadFile(request, buffer.data(), kReadSize, &read);
    if (read == 0) break;
    body.insert(body.end(), buffer.begin(), buffer.begin() + read);
  }
  return true;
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
    if (processMessages && DispatchWaitingMessages()) return;
  }
}

// What the caller of a timed request and its worker share; it lives until both are done
// with it. The worker alone opens, uses and closes its WinINet handles. The caller never
// touches them: closing them does not end a send or a read that waits (under Wine), and a
// closed handle's value is soon given to another request, which a late worker would then
// read from. The worker ends by itself at the deadline instead (see RunTimedRequest).
struct TimedRecord {
  std::mutex lock;
  std::vector<Text> texts;  // the marker, then address ... cookies
  ULONGLONG deadline = 0;   // GetTickCount64 at which the caller gives up
  bool abandoned = false;   // the caller has given up: the result is not wanted
  Text marker;
  Text headerText;
  ByteArray body;
};

// Milliseconds left until deadline, 0 once it has passed.
DWORD TimeLeft(ULONGLONG deadline) {
  const ULONGLONG now = GetTickCount64();
  if (now >= deadline) return 0;
  return static_cast<DWORD>(deadline - now < INFINITE ? deadline - now : INFINITE - 1);
}

// Bounds every wait of the request by the time left. WinINet sets these on the socket when
// the request is sent, and a wait that runs out fails the call.
void LimitWaits(HINTERNET request, DWORD milliseconds) {
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                       INTERNET_OPTION_RECEIVE_TIMEOUT}) {
    wininet::InternetSetOptionA(request, option, &milliseconds, sizeof milliseconds);
  }
}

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

  wininet::InternetHandle session(OpenSession(proxy, nullptr));
  if (!session) return;
  wininet::InternetHandle connection(wininet::InternetConnectA(
      session.Get(), host, port, RemoveAllSpaces(userName).empty() ? nullptr : userName.c_str(),
      RemoveAllSpaces(password).empty() ? nullptr : password.c_str(), kServiceHttp, 0, 0));
  if (!connection) return;
  const bool withCookies = !TrimSpaces(cookies).empty();
  wininet::InternetHandle request(wininet::HttpOpenRequestA(
      connection.Get(), method.empty() ? nullptr : method.c_str(), path, "HTTP/1.1", nullptr,
      nullptr, withCookies ? kFlagReload : kFlagNoCookies, 0));
  if (!request) return;

  headers = page::CompleteHeaders(headers, address);
  if (withCookies) {
    Text cookieHeader = ConcatTexts("Cookie: ", cookies, "\r\n");
    wininet::HttpAddRequestHeadersA(request.Get(), cookieHeader, LengthOf(cookieHeader), 0);
  }
  const Text verb = ToUpperCase(method);
  const bool post = verb == "POST";
  if (!verb.empty() && verb != "GET" && !post) return;
  if (post && !postData.empty()) {
    if (FindText(headers, "Content-Type: ", 1, true) == -1) headers += page::kFormHeader;
    headers += page::LengthHeader(postData);
  }
  // The connection is made and the request sent now; the socket keeps these bounds for
  // the whole answer, so no wait of the worker outlasts the caller's limit by more than
  // that same time.
  const DWORD left = TimeLeft(record.deadline);
  if (left == 0) return;
  LimitWaits(request.Get(), left);
  wininet::HttpSendRequestA(request.Get(), headers, LengthOf(headers),
                            post ? postData.c_str() : nullptr, post ? LengthOf(postData) : 0);

  ByteArray body;
  for (;;) {
    if (TimeLeft(record.deadline) == 0) return;  // the caller has stopped waiting
    std::uint8_t buffer[kReadSize];
    DWORD read = 0;
    wininet::InternetReadFile(request.Get(), buffer, kReadSize, &read);
    if (read == 0) break;
    body.insert(body.end(), buffer, buffer + read);
  }
  // A read cut by the time-out at the deadline looks like the end of the body.
  if (TimeLeft(record.deadline) == 0) return;
  Text headerText = ResponseHeaders(request.Get());
  {
    std::lock_guard<std::mutex> guard(record.lock);
    if (record.abandoned) return;
    record.marker = kResultMarker;
    record.headerText = headerText;
    record.body = std::move(body);
  }
  request.Reset();
  connection.Reset();
  session.Reset();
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

  wininet::InternetHandle session(OpenSession(proxy, ""));
  if (!session) return failure;
  wininet::InternetHandle connection(
      wininet::InternetConnectA(session.Get(), host, port, "", "", kServiceHttp, 0, 0));
  if (!connection) return failure;
  wininet::InternetHandle request(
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

  ByteArray body;
  // The program's end while the body arrives: the request is given up.
  if (!ReadBody(request.Get(), body)) return failure;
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
  // A limit of 0 (or below, which has no meaning) is the default. It is a deadline: it
  // counts from here, however many messages arrive meanwhile.
  const ULONGLONG limitSeconds = seconds > 0 ? seconds : kDefaultLimitSeconds;
  record->deadline = GetTickCount64() + limitSeconds * 1000;
  auto* share = new std::shared_ptr<TimedRecord>(record);
  UniqueHandle thread(CreateThread(nullptr, 0, TimedRequestThread, share, 0, nullptr));
  if (!thread) {
    delete share;
    return ByteArray();
  }
  HANDLE waited = thread.Get();
  bool finished = false;
  for (;;) {
    const DWORD left = TimeLeft(record->deadline);
    DWORD outcome = MsgWaitForMultipleObjects(1, &waited, FALSE, left, kWakeMask);
    // The program's end gives the request up as its time limit does.
    const bool ending = DispatchWaitingMessages();
    if (outcome == WAIT_OBJECT_0 || outcome == WAIT_FAILED || left == 0 || ending) {
      finished = outcome == WAIT_OBJECT_0;
      break;
    }
  }

  Text marker, headerText;
  ByteArray body;
  {
    std::lock_guard<std::mutex> guard(record->lock);
    // Past the limit the worker's result is not taken, even if it comes later; the worker
    // ends by itself and the record goes with the last of the two.
    record->abandoned = !finished;
    marker = record->marker;
    headerText = record->headerText;
    body = std::move(record->body);
  }
  if (!finished || marker != kResultMarker) body.clear();
  if (responseHeaders != nullptr) *responseHeaders = finished ? headerText : Text();
  return body;
}

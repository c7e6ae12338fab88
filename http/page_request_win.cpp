// Page requests through WinINet. Every request runs on a worker thread of its own while the
// calling thread waits for it with a deadline and keeps serving its window messages, so a
// server that never answers holds neither the caller nor its windows.
#include <algorithm>
#include <memory>

#include "http/http_class.h"
#include "http/late_wininet_win.h"
#include "http/request_text.h"
#include "http/url_parts.h"
#include "text/win/win.h"
#include "text/win/worker.h"

namespace {

constexpr DWORD kAccessDirect = 1;
constexpr DWORD kAccessNamedProxy = 3;
constexpr DWORD kServiceHttp = 3;
constexpr DWORD kFlagReload = 0x80000000;
constexpr DWORD kFlagNoCookies = 0x00080000;
constexpr DWORD kFlagNoAutoRedirect = 0x00200000;
constexpr DWORD kQueryRawHeadersCrLf = 22;
constexpr DWORD kHeaderBufferSize = 1024;
// 16 KiB a read: at 512 bytes the calls themselves, not the network, set the speed.
constexpr DWORD kReadSize = 16 * 1024;
// No page is larger: an endless or oversized body ends the request instead of the memory.
constexpr std::size_t kBodyCap = 64u << 20;
constexpr std::uint32_t kDefaultLimitMs = 90 * 1000;
constexpr std::int32_t kLongestLimitSeconds = 4000000;  // what a 32-bit millisecond count holds
// Redirects followed within one site; a longer chain is taken as a loop.
constexpr int kMostRedirects = 10;

const char kRecordMarker[] = "Bramblet";
const char kResultMarker[] = "Bramblet_OK";

DWORD LengthOf(const Text& text) {
  return static_cast<DWORD>(text.size());
}

const char* TextOrNone(const Text& text) {
  return RemoveAllSpaces(text).empty() ? nullptr : text.c_str();
}

// What one request sends, settled on the caller's thread; the two operations differ only in
// these values.
struct Plan {
  Text address;
  Text host;  // without its port
  INTERNET_PORT port = 80;
  Text path;
  Text proxy;
  const char* directProxyName = nullptr;  // what "no proxy" passes: none or ""
  Text userName;                          // "" for none
  Text password;
  Text verb;          // "" lets WinINet send GET
  bool post = false;  // the post data goes with the request
  Text headers;       // completed, without the form and length headers
  Text postHeaders;   // the form and length headers of a POST with data
  Text postData;
  Text cookieHeader;  // "Cookie: ..." CR LF, sent as the only cookies; "" for the store's own
  bool storeCookies = true;  // WinINet's own handling: the store's cookies go out and come in
  bool reload = true;        // always from the server, never from the cache
};

struct Answer {
  bool complete = false;
  Text headerText;
  ByteArray body;
  std::vector<std::pair<Text, Text>> cookieSites;  // (site, header text) of every answer
};

// The raw response headers, however long; 1024 spaces when they cannot be read.
Text ResponseHeaders(HINTERNET request) {
  ByteArray buffer(kHeaderBufferSize, ' ');
  DWORD length = kHeaderBufferSize;
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (wininet::HttpQueryInfoA(request, kQueryRawHeadersCrLf, buffer.data(), &length, nullptr))
      return BytesToText(buffer.data(), length < buffer.size() ? length : buffer.size());
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length <= buffer.size()) break;
    buffer.assign(length, ' ');
  }
  return Text(kHeaderBufferSize, ' ');
}

void StoreResponseCookies(const Text& site, const Text& headerText) {
  for (const page::SetCookie& cookie : page::SetCookiesOf(headerText))
    wininet::StoreCookie(site, cookie.name, cookie.value);
}

// Reads the whole body: false when a read fails, the deadline passes, the body would pass
// the cap or ends before the length its answer announced (-1: none).
bool ReadBody(HINTERNET request, std::int64_t announced, const Deadline& deadline,
              ByteArray& body) {
  if (announced > static_cast<std::int64_t>(kBodyCap)) return false;
  // One byte more than expected is asked for, so that the read that finds the end, or the
  // byte beyond the cap, needs no larger buffer.
  const std::size_t most = announced >= 0 ? static_cast<std::size_t>(announced) : kBodyCap;
  if (announced >= 0) body.reserve(most + 1);
  std::size_t size = 0;
  for (;;) {
    // A read cut by the time-out at the deadline looks like the end of the body.
    if (deadline.Passed()) return false;
    const std::size_t room = (size < most ? most - size : 0) + 1;
    const std::size_t want = std::min<std::size_t>(room, kReadSize);
    // Grown by doubling up to the cap and not beyond, which a 32-bit process can hold.
    if (size + want > body.capacity()) {
      const std::size_t grown = std::min(std::max(body.capacity() * 2, size + want), kBodyCap + 1);
      if (!TryReserve(body, grown)) return false;
    }
    body.resize(size + want);
    DWORD read = 0;
    const bool ok = wininet::InternetReadFile(request, body.data() + size, static_cast<DWORD>(want),
                                              &read) != 0;
    size += read;
    body.resize(size);
    if (!ok || size > kBodyCap) return false;
    if (read == 0) break;
  }
  return !deadline.Passed() && (announced < 0 || static_cast<std::int64_t>(size) >= announced);
}

// Sends the plan's request and reads its answer, following redirects within the site with
// the same headers. A redirect to another host, scheme or port is not followed: the caller's
// headers, its cookies and the post data are the first site's, so the redirect's own answer
// is the result, and the caller finds where it points in its Location header.
Answer Perform(Plan plan, const Deadline& deadline) {
  Answer answer;
  wininet::InternetHandle session(
      RemoveAllSpaces(plan.proxy).empty()
          ? wininet::InternetOpenA(kBrowserUserAgent, kAccessDirect, plan.directProxyName, "", 0)
          : wininet::InternetOpenA(kBrowserUserAgent, kAccessNamedProxy,
                                   ConcatTexts("http=", plan.proxy).c_str(), "", 0));
  if (!session) return answer;
  wininet::InternetHandle connection(
      wininet::InternetConnectA(session.Get(), plan.host, plan.port, TextOrNone(plan.userName),
                                TextOrNone(plan.password), kServiceHttp, 0, 0));
  if (!connection) return answer;
  const Text site = ConcatTexts("http://", plan.host);
  DWORD flags = kFlagNoAutoRedirect;
  if (plan.reload) flags |= kFlagReload;
  if (!plan.storeCookies) flags |= kFlagNoCookies;
  for (int hop = 0;; ++hop) {
    wininet::InternetHandle request(
        wininet::HttpOpenRequestA(connection.Get(), plan.verb.empty() ? nullptr : plan.verb.c_str(),
                                  plan.path, "HTTP/1.1", nullptr, nullptr, flags, 0));
    if (!request) return answer;
    if (!plan.cookieHeader.empty() &&
        !wininet::HttpAddRequestHeadersA(request.Get(), plan.cookieHeader,
                                         LengthOf(plan.cookieHeader), 0))
      return answer;
    const Text headers = ConcatTexts(plan.headers, plan.post ? plan.postHeaders : Text());
    // The socket keeps these bounds for the whole answer, so no wait of the worker outlasts
    // the deadline by more than that same time.
    if (deadline.Passed()) return answer;
    wininet::LimitRequestWaits(wininet::InternetSetOptionA, request.Get(), deadline.LeftMs());
    if (!wininet::HttpSendRequestA(request.Get(), headers, LengthOf(headers),
                                   plan.post ? plan.postData.c_str() : nullptr,
                                   plan.post ? LengthOf(plan.postData) : 0))
      return answer;
    answer.headerText = ResponseHeaders(request.Get());
    answer.cookieSites.emplace_back(site, answer.headerText);
    const int status = page::StatusOf(answer.headerText);
    const Text target =
        page::IsRedirect(status)
            ? page::RedirectTarget(plan.address, page::HeaderValue(answer.headerText, "Location"))
            : Text();
    const bool follow = !target.empty() && hop < kMostRedirects &&
                        page::SameSite(plan.address, target) &&
                        page::RequestAllowed(target, page::url_host(target), plan.verb, "");
    if (!follow) {
      answer.complete =
          ReadBody(request.Get(), page::AnnouncedLength(answer.headerText), deadline, answer.body);
      return answer;
    }
    // 307 and 308 repeat the request as it was; the others fetch the new address.
    if (status != 307 && status != 308) {
      plan.verb.clear();
      plan.post = false;
    }
    plan.address = target;
    plan.path = page::url_path(target);
  }
}

// What the caller and the worker share; it lives until both are done with it. The worker
// alone opens, uses and closes its WinINet handles: closing them from the caller does not
// end a send or a read that waits (under Wine), and a closed handle's value is soon given to
// another request, which a late worker would then read from. The worker ends by itself at the
// deadline instead.
struct Record {
  Lock lock;
  std::vector<Text> texts;  // the marker, then the plan's address ... cookies, as received
  Plan plan;
  Deadline deadline;
  bool abandoned = false;  // the caller has given up: the result is not wanted
  Text marker;
  Text headerText;
  ByteArray body;
};

void RunRecord(Record& record) {
  Plan plan;
  {
    LockHold hold(record.lock);
    if (record.texts.empty() || record.texts[0] != kRecordMarker) return;
    record.texts.clear();
    plan = std::move(record.plan);
  }
  Answer answer = Perform(std::move(plan), record.deadline);
  if (!answer.complete) return;
  {
    LockHold hold(record.lock);
    if (record.abandoned) return;
    record.marker = kResultMarker;
    record.headerText = answer.headerText;
    record.body = std::move(answer.body);
  }
  for (const auto& [site, headerText] : answer.cookieSites) StoreResponseCookies(site, headerText);
}

// Runs the plan on a worker until the deadline, serving the calling thread's messages. False
// when the request failed, ran out of time or the program is ending.
bool RunServingMessages(std::vector<Text> texts, Plan plan, const Deadline& deadline,
                        Text& headerText, ByteArray& body) {
  auto record = std::make_shared<Record>();
  record->texts = std::move(texts);
  record->plan = std::move(plan);
  record->deadline = deadline;
  UniqueHandle thread = StartWorker([record] { RunRecord(*record); });
  if (!thread) return false;
  // The program's end gives the request up as the deadline does.
  const bool finished =
      WaitServingMessages(thread.Get(), deadline, kWakeAllMessages) == WaitOutcome::kSignaled;
  LockHold hold(record->lock);
  // Past the deadline the worker's result is not taken, even if it comes later; the worker
  // ends by itself and the record goes with the last of the two.
  record->abandoned = !finished;
  if (!finished || record->marker != kResultMarker) return false;
  headerText = std::move(record->headerText);
  body = std::move(record->body);
  return true;
}

}  // namespace

ByteArray HTTP类::page_request(const Text& address, const Text& method, const Text& proxy,
                               Text* headers, const Text& postData, Text* responseHeaders) {
  const ByteArray failure(255, 0);
  if (!page::RequestAllowed(address, page::url_host(address), method, proxy)) return failure;
  Plan plan;
  plan.address = address;
  plan.host = page::url_host(address, true);
  plan.port = static_cast<INTERNET_PORT>(page::url_port(address));
  plan.path = page::url_path(address);
  plan.proxy = proxy;
  plan.directProxyName = "";
  plan.verb = method;
  plan.headers = page::CompleteHeaders(headers != nullptr ? *headers : Text(), address);
  plan.post = method == "POST";
  if (plan.post && !postData.empty())
    plan.postHeaders = ConcatTexts(page::kFormHeader, page::LengthHeader(postData));
  plan.postData = postData;
  if (headers != nullptr) *headers = ConcatTexts(plan.headers, plan.postHeaders);
  if (!method.empty() && method != "GET" && !plan.post) return failure;

  Text headerText;
  ByteArray body;
  if (!RunServingMessages({kRecordMarker}, std::move(plan), Deadline::In(kDefaultLimitMs),
                          headerText, body))
    return failure;
  if (responseHeaders != nullptr) *responseHeaders = headerText;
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
  if (responseHeaders != nullptr) *responseHeaders = Text();
  if (!page::RequestAllowed(address, page::request_host(address, true), method, proxy))
    return ByteArray();
  const Text verb = ToUpperCase(method);
  if (!verb.empty() && verb != "GET" && verb != "POST") return ByteArray();
  Plan plan;
  plan.address = address;
  plan.host = page::request_host(address, false);
  plan.port = static_cast<INTERNET_PORT>(page::request_port(address));
  plan.path = page::request_path(address);
  plan.proxy = proxy;
  plan.userName = userName;
  plan.password = password;
  plan.verb = method;
  plan.post = verb == "POST";
  plan.headers = page::CompleteHeaders(headers, address);
  if (plan.post && !postData.empty()) {
    if (FindText(plan.headers, "Content-Type: ", 1, true) == -1)
      plan.postHeaders = page::kFormHeader;
    plan.postHeaders += page::LengthHeader(postData);
  }
  plan.postData = postData;
  // The store's cookies never go out with this request: the caller's, when given, are the
  // only ones. The answer's cookies are stored all the same (by the worker, once it is done).
  plan.storeCookies = false;
  plan.reload = !TrimSpaces(cookies).empty();
  if (plan.reload) plan.cookieHeader = ConcatTexts("Cookie: ", cookies, "\r\n");

  // A limit of 0 (or below, which has no meaning) is the default. It is a deadline: it
  // counts from here, however many messages arrive meanwhile.
  const Deadline deadline = Deadline::In(
      seconds > 0 ? static_cast<std::uint32_t>(std::min(seconds, kLongestLimitSeconds)) * 1000
                  : kDefaultLimitMs);
  Text headerText;
  ByteArray body;
  if (!RunServingMessages(
          {kRecordMarker, address, method, proxy, userName, password, headers, postData, cookies},
          std::move(plan), deadline, headerText, body))
    return ByteArray();
  if (responseHeaders != nullptr) *responseHeaders = headerText;
  return body;
}

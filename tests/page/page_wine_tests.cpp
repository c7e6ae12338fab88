// The page side under Wine: requests against the real test server (its address comes
// in PLINTH_TEST_SERVER from run_with_server.sh), the system cookie store, and the cookie
// and cache folders of the Wine prefix's own user.
#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "http/http_class.h"
#include "tests/server/pattern.h"
#include "text/win/win.h"

namespace {

HTTP类 client;

// Gives an empty text when PLINTH_TEST_SERVER is unset. The fixture's SetUp refuses to run the
// request tests in that case.
Text Server() {
  const char* server = std::getenv("PLINTH_TEST_SERVER");
  return server ? Text(server) : Text();
}
Text Url(const Text& path) {
  return ConcatTexts("http://", Server(), path);
}

// Splits on CRLF and keeps empty pieces. For example, "a\r\nb" gives ["a", "b"], and an empty text
// gives one empty line. That is why Received can read lines[0] even when the blank line comes
// first.
std::vector<Text> Lines(const Text& text) {
  std::vector<Text> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == Text::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // Skips the two separator bytes. Once the last piece is taken, start passes size() and the
    // loop ends.
    start = end + 2;
  }
  return lines;
}

// What the echo route saw: the request line, the header lines, the body.
struct Received {
  Text requestLine;
  std::vector<Text> headers;
  Text body;

  // Without a CRLFCRLF separator every field stays empty. Tests then see an empty request line
  // rather than a crash.
  explicit Received(const ByteArray& answer) {
    Text text(answer.begin(), answer.end());
    std::size_t split = text.find("\r\n\r\n");
    if (split == Text::npos) return;
    // The body is everything after the four separator bytes, byte for byte.
    body = text.substr(split + 4);
    std::vector<Text> lines = Lines(text.substr(0, split));
    requestLine = lines[0];
    // Header lines keep their order, which the ordering checks in the GET test depend on.
    headers.assign(lines.begin() + 1, lines.end());
  }
  // Position of the header line, -1 when absent.
  int IndexOf(const Text& line) const {
    auto at = std::find(headers.begin(), headers.end(), line);
    return at == headers.end() ? -1 : static_cast<int>(at - headers.begin());
  }
  // Matches on a prefix of the line, so passing the colon keeps "Cookie:" from matching longer
  // header names.
  int CountNamed(const Text& name) const {
    return static_cast<int>(std::count_if(headers.begin(), headers.end(), [&](const Text& h) {
      return CompareTexts(TextLeft(h, TextLength(name)), name, false) == 0;
    }));
  }
};

// The exact Accept line the client adds when the caller gave none. The tests compare whole lines
// against it.
const Text kAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";

class PageRequest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(Server().empty()) << "run through run_with_server.sh"; }
};

TEST_F(PageRequest, GetCompletesTheHeadersInOrderOnlyWhereMissing) {
  const Text address = Url("/page/echo/get?x=1");
  Text headers = "X-Plinth: 1\r\n";
  Text responseHeaders;
  Received got(client.page_request(address, "GET", "", &headers, "", &responseHeaders));
  EXPECT_EQ(got.requestLine, "GET /page/echo/get?x=1 HTTP/1.1");
  // An exact Host line with host and port.
  EXPECT_NE(got.IndexOf(ConcatTexts("Host: ", Server())), -1);  // the port reaches the server
  EXPECT_NE(got.IndexOf("User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"), -1);
  int own = got.IndexOf("X-Plinth: 1");
  int accept = got.IndexOf(kAccept);
  int referer = got.IndexOf(ConcatTexts("Referer: ", address));
  int language = got.IndexOf("Accept-Language: zh-cn");
  // The caller's own header comes first, then the added headers in a fixed order: Accept, Referer,
  // Accept-Language.
  EXPECT_TRUE(own >= 0 && own < accept && accept < referer && referer < language)
      << own << " " << accept << " " << referer << " " << language;
  // The headers argument is in-out. Afterwards it holds the caller's text followed by exactly the
  // lines the client added.
  EXPECT_EQ(headers, ConcatTexts("X-Plinth: 1\r\n", kAccept, "\r\nReferer: ", address,
                                 "\r\nAccept-Language: zh-cn\r\n"));
  EXPECT_EQ(TextLeft(responseHeaders, 15), "HTTP/1.1 200 OK");

  // A caller's lower-case accept header counts; an omitted method is GET.
  headers = "accept: text/html\r\nReferer: mine\r\n";
  // With a lower-case accept and an own Referer supplied, neither header is added a second time.
  Received mine(client.page_request(address, Text(), "", &headers));
  EXPECT_EQ(mine.requestLine, "GET /page/echo/get?x=1 HTTP/1.1");
  EXPECT_EQ(mine.CountNamed("Accept:"), 1);
  EXPECT_NE(mine.IndexOf("accept: text/html"), -1);
  EXPECT_EQ(mine.CountNamed("Referer:"), 1);
  // A call with only an address is a GET.
  EXPECT_EQ(BytesToText(client.page_request(Url("/page/echo"))).find("GET /page/echo "), 0u);
  // page_text gives the same answer as text.
  EXPECT_EQ(client.page_text(Url("/page/echo/text")).find("GET /page/echo/text HTTP/1.1\r\n"), 0u);
}

TEST_F(PageRequest, PostSendsTheFormHeadersOnlyWithData) {
  Text headers;
  // "a=1&b=%E4" is nine characters, hence the expected Content-Length of 9. The body is sent
  // unchanged, without decoding the %E4.
  Received form(client.page_request(Url("/page/echo/post"), "POST", "", &headers, "a=1&b=%E4"));
  EXPECT_EQ(form.requestLine, "POST /page/echo/post HTTP/1.1");
  EXPECT_NE(form.IndexOf("Content-Type: application/x-www-form-urlencoded"), -1);
  EXPECT_NE(form.IndexOf("Content-Length: 9"), -1);
  EXPECT_EQ(form.body, "a=1&b=%E4");

  // A POST with no data gets no Content-Type header and an empty body.
  Received empty(client.page_request(Url("/page/echo/post"), "POST"));
  EXPECT_EQ(empty.requestLine, "POST /page/echo/post HTTP/1.1");
  EXPECT_EQ(empty.CountNamed("Content-Type:"), 0);
  EXPECT_EQ(empty.body, "");

  // The timed request adds the form header only when the caller's text lacks one.
  Received own(client.page_request_timed(Url("/page/echo/timed"), "POST", "", "", "",
                                         "Content-Type: text/plain\r\n", "x=2"));
  EXPECT_EQ(own.requestLine, "POST /page/echo/timed HTTP/1.1");
  EXPECT_EQ(own.CountNamed("Content-Type:"), 1);
  EXPECT_NE(own.IndexOf("Content-Type: text/plain"), -1);
  EXPECT_NE(own.IndexOf("Content-Length: 3"), -1);
  EXPECT_EQ(own.body, "x=2");
}

TEST_F(PageRequest, MethodsOtherThanGetAndPost) {
  // The plain request's failure value is 255 zero bytes, not an empty array.
  const ByteArray failure(255, 0);
  // The plain request rejects a lower-case method, unlike the timed request checked below.
  EXPECT_EQ(client.page_request(Url("/page/echo"), "post", "", nullptr, "a=1"), failure);
  EXPECT_EQ(client.page_request(Url("/page/echo"), "PUT"), failure);
  // The timed request compares the upper-cased method and sends it as written.
  Received lower(client.page_request_timed(Url("/page/echo/lower"), "post", "", "", "", "", "a=1"));
  EXPECT_EQ(lower.requestLine, "post /page/echo/lower HTTP/1.1");
  EXPECT_EQ(lower.body, "a=1");
  // The timed request signals failure with an empty array.
  EXPECT_TRUE(client.page_request_timed(Url("/page/echo"), "PUT").empty());
}

TEST_F(PageRequest, TimedRequestSendsUserCookiesAndGivesTheHeaders) {
  // The store's cookie for the host does not go with the caller's, nor replace them.
  Text stored = "1";
  // Puts a cookie for the host into the system store. This shows the store is not consulted when
  // the caller passes cookies.
  client.set_cookie(Url("/"), "plinthpage_jar", &stored);
  Text responseHeaders;
  Received got(client.page_request_timed(Url("/page/echo/c"), "GET", "", "", "", "", "", 30,
                                         &responseHeaders, "plinthpage_x=9"));
  EXPECT_EQ(got.requestLine, "GET /page/echo/c HTTP/1.1");
  EXPECT_NE(got.IndexOf("Cookie: plinthpage_x=9"), -1);
  EXPECT_EQ(got.CountNamed("Cookie:"), 1);
  EXPECT_NE(got.IndexOf(ConcatTexts("Host: ", Server())), -1);
  EXPECT_EQ(TextLeft(responseHeaders, 15), "HTTP/1.1 200 OK");
  // With no caller cookies, no Cookie line is sent at all, even though the store holds
  // plinthpage_jar.
  Received none(client.page_request_timed(Url("/page/echo/c")));
  EXPECT_EQ(none.CountNamed("Cookie:"), 0);
  // Also removes plinthpage_jar, so later tests start without it.
  EXPECT_EQ(client.delete_site_cookies("127.0.0.1"), 1);
}

TEST_F(PageRequest, ResponseCookiesGoToTheStoreWithTheirAttributes) {
  // Only Set-Cookie lines set cookies: text reflected into another header line does not.
  client.page_request_timed(
      Url("/page/cookies?set=plinthpage_a=1,plinthpage_b=2&x=plinthpage_q=5"));
  const Text site = Url("/");
  Text all = client.get_cookies(site);
  EXPECT_NE(all.find("plinthpage_a=1"), Text::npos) << all;
  EXPECT_NE(all.find("plinthpage_b=2"), Text::npos) << all;
  EXPECT_EQ(client.get_cookies(site, "plinthpage_b"), "2");
  // plinthpage_q travelled in the echoed header only, so the store must not hold it.
  EXPECT_EQ(client.get_cookies(site, "plinthpage_q"), "");
  // The plain request stores response cookies too.
  client.page_request(Url("/page/cookies?set=plinthpage_c=3&x=plinthpage_r=6"));
  EXPECT_EQ(client.get_cookies(site, "plinthpage_c"), "3");
  EXPECT_EQ(client.get_cookies(site, "plinthpage_r"), "");
  EXPECT_EQ(client.delete_site_cookies("127.0.0.1"), 1);
  EXPECT_EQ(client.get_cookies(site, "plinthpage_a"), "");
  EXPECT_EQ(client.get_cookies(site, "plinthpage_c"), "");
}

TEST_F(PageRequest, TimedRequestGivesUpWithoutHarmingTheProcess) {
  Text responseHeaders = "untouched";
  ByteArray body =
      client.page_request_timed(Url("/page/silent"), "", "", "", "", "", "", 2, &responseHeaders);
  EXPECT_TRUE(body.empty());
  // On failure the out-text is cleared, not left with its earlier content.
  EXPECT_EQ(responseHeaders, "");
  // A second one while the first worker may still be blocked.
  EXPECT_TRUE(client.page_request_timed(Url("/page/silent"), "", "", "", "", "", "", 1).empty());
  Received after(client.page_request(Url("/page/echo/after")));
  EXPECT_EQ(after.requestLine, "GET /page/echo/after HTTP/1.1");
  Received timed(client.page_request_timed(Url("/page/echo/after2")));
  EXPECT_EQ(timed.requestLine, "GET /page/echo/after2 HTTP/1.1");
  // Called for its effect on the server. Its answer is not checked.
  client.page_request(Url("/page/speak"));
}

double Seconds() {
  // Steady clock, so the values only serve for differences between two calls.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int CountThreadsOfThisProcess() {
  // The snapshot lists threads of every process. The loop keeps only those owned by this process.
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot.Get(), &entry); more;
       more = Thread32Next(snapshot.Get(), &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  return count;
}

// A hidden window of the calling thread whose timer ticks every period_ms, as the
// trainer's own windows do while a handler waits.
class TickingWindow {
 public:
  // Registration fails harmlessly after the first instance, since the class name stays registered
  // with the same procedure. No WS_VISIBLE is given, so the window stays hidden.
  explicit TickingWindow(UINT periodMs) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"PlinthTickingWindow";
    RegisterClassW(&windowClass);
    window_ = CreateWindowW(L"PlinthTickingWindow", L"", 0, 0, 0, 10, 10, nullptr, nullptr,
                            windowClass.hInstance, nullptr);
    // ticks_ is static and shared by every instance, so each new window resets the count.
    ticks_ = 0;
    // The timer has no callback. WM_TIMER reaches Procedure only when this thread's messages are
    // dispatched, so Ticks counts how much the thread pumped.
    SetTimer(window_, 1, periodMs, nullptr);
  }
  ~TickingWindow() {
    KillTimer(window_, 1);
    DestroyWindow(window_);
  }
  bool Created() const { return window_ != nullptr; }
  HWND Handle() const { return window_; }
  int Ticks() const { return ticks_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only WM_TIMER is counted; every message still goes on to the default procedure.
    if (message == WM_TIMER) ++ticks_;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  static int ticks_;
  HWND window_ = nullptr;
};
int TickingWindow::ticks_ = 0;

// Answers that once came back as success, hung a window or grew without end: every request
// kind gives its failure value.
TEST_F(PageRequest, HostileAnswersGiveTheFailureValue) {
  // plainToo excludes the silent server from plain requests, since a plain request would wait the
  // full 90 s.
  struct Case {
    const char* what;
    Text address;
    bool plainToo;  // a silent server would hold the plain request for its 90 s
  };
  // Four failures: a body cut short, port 1 refused, a body that never ends, and a server that
  // never answers.
  const Case cases[] = {
      {"body cut at 5,000 of 100,000 bytes", Url("/data/100000?cut=5000"), true},
      {"connection refused", "http://127.0.0.1:1/x", true},
      {"endless body", Url("/page/endless"), true},
      {"silent server", Url("/page/silent?id=hostile"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.plainToo) {
      // Both plain forms must give their failure values: 255 zero bytes and an empty text.
      EXPECT_EQ(client.page_request(c.address), ByteArray(255, 0));
      EXPECT_EQ(client.page_text(c.address), "");
    }
    Text responseHeaders = "untouched";
    EXPECT_TRUE(
        client.page_request_timed(c.address, "", "", "", "", "", "", 2, &responseHeaders).empty());
    EXPECT_EQ(responseHeaders, "");
  }
  // The answer is not checked.
  client.page_request(Url("/page/speak"));
}

// The request is refused before anything is sent: the server logs nothing of it.
TEST_F(PageRequest, AnAddressWithALineBreakSendsNothing) {
  // The CRLF sits inside the address. Sent as is, it would become a separate header line.
  const Text address = Url("/page/echo?id=injected\r\nX-Injected: 1");
  EXPECT_EQ(client.page_request(address), ByteArray(255, 0));
  EXPECT_TRUE(client.page_request_timed(address).empty());
  // A line break in the method is refused in the same way.
  EXPECT_TRUE(client.page_request_timed(Url("/page/echo?id=injected"), "GET\r\nX: 1").empty());
  // The log route answers with what the server recorded for the id. An empty answer shows nothing
  // with id=injected arrived.
  EXPECT_EQ(BytesToText(client.page_request(Url("/_log?id=injected"))), "");
}

TEST_F(PageRequest, CookiesThatDidNotFitOrWereHttpOnlyAreKept) {
  const Text site = Url("/");
  // Response headers of over 2 KiB: read whole, their cookie stored.
  Text responseHeaders;
  // pad=2000 makes the response headers exceed 2000 bytes, which the size check confirms.
  client.page_request_timed(Url("/page/cookies?set=plinthpage_pad=1&pad=2000"), "", "", "", "", "",
                            "", 30, &responseHeaders);
  EXPECT_GT(responseHeaders.size(), 2000u);
  EXPECT_NE(responseHeaders.find("Set-Cookie: plinthpage_pad=1"), Text::npos);
  EXPECT_EQ(client.get_cookies(site, "plinthpage_pad"), "1");
  // HttpOnly cookies, from either request.
  client.page_request_timed(Url("/page/cookies?set=plinthpage_ho=2&httponly=1"));
  client.page_request(Url("/page/cookies?set=plinthpage_hp=3&httponly=1"));
  EXPECT_EQ(client.get_cookies(site, "plinthpage_ho"), "2");
  EXPECT_EQ(client.get_cookies(site, "plinthpage_hp"), "3");
  // More than 255 bytes of cookies: read whole, and every one of them deleted.
  const Text longValue(120, 'v');
  for (const char* name : {"plinthpage_l1", "plinthpage_l2", "plinthpage_l3"}) {
    Text value = longValue;
    client.set_cookie(site, name, &value);
  }
  const Text all = client.get_cookies(site);
  EXPECT_GT(all.size(), 400u);
  // The last long cookie is read back by name with its full 120 bytes.
  EXPECT_EQ(client.get_cookies(site, "plinthpage_l3"), longValue);
  EXPECT_EQ(client.delete_site_cookies("127.0.0.1"), 1);
  EXPECT_EQ(client.get_cookies(site), "");
}

TEST_F(PageRequest, RedirectsStayOnTheirSite) {
  // Within the site the redirect is followed with the caller's headers.
  const Text headers = "Authorization: Basic cGxpbnRoOnBhZ2U=\r\n";
  // The headers argument of the timed call is the caller's text, sent again on the redirected
  // request.
  Received same(client.page_request_timed(Url("/page/redirect?to=/page/echo/moved"), "", "", "", "",
                                          headers));
  EXPECT_EQ(same.requestLine, "GET /page/echo/moved HTTP/1.1");
  // The caller's Authorization line reached the redirect target unchanged.
  EXPECT_NE(same.IndexOf("Authorization: Basic cGxpbnRoOnBhZ2U="), -1);

  // To another host name of the same server it is not: the redirect's answer is the result,
  // and its cookie is stored under the host that answered.
  const Text port = Server().substr(Server().find(':') + 1);
  const Text other =
      ConcatTexts("http://localhost:", port, "/page/cookies?id=elsewhere&set=plinthpage_o=1");
  // The redirect response itself sets plinthpage_r, and its target is URL-encoded into the to
  // parameter.
  const Text redirect =
      Url(ConcatTexts("/page/redirect?set=plinthpage_r=1&to=", client.url_encode(other)));
  for (bool timed : {false, true}) {
    SCOPED_TRACE(timed ? "timed" : "plain");
    client.delete_site_cookies("127.0.0.1");
    Text responseHeaders;
    Text sent = headers;
    ByteArray body = timed ? client.page_request_timed(redirect, "", "", "", "", headers, "", 30,
                                                       &responseHeaders, "plinthpage_c=1")
                           : client.page_request(redirect, "", "", &sent, "", &responseHeaders);
    // The body is the redirect response's own text, so the other host was not followed.
    EXPECT_EQ(BytesToText(body), "moved");
    EXPECT_EQ(TextLeft(responseHeaders, 12), "HTTP/1.1 302");
    EXPECT_EQ(client.get_cookies(Url("/"), "plinthpage_r"), "1");
  }
  // No request with id=elsewhere reached the server.
  EXPECT_EQ(BytesToText(client.page_request(Url("/_log?id=elsewhere"))), "");
  // Nothing was stored for the localhost name either.
  EXPECT_EQ(client.get_cookies(ConcatTexts("http://localhost:", port, "/")), "");
  EXPECT_EQ(client.delete_site_cookies("127.0.0.1"), 1);
}

TEST_F(PageRequest, TheCallersWindowIsServedWhileAPlainRequestWaits) {
  // A 100 ms timer during a 1.5 s answer would give about 15 ticks if the thread pumped messages
  // throughout.
  TickingWindow window(100);
  ASSERT_TRUE(window.Created());
  // Atomic because the sender thread writes it and the test thread reads it after join.
  std::atomic<double> answeredAfter{-1};
  std::thread sender([&] {
    // Waits 300 ms so the message arrives while the request is already waiting.
    Sleep(300);
    const double start = Seconds();
    DWORD_PTR result = 0;
    // A message sent from another thread is handled only when the receiving thread checks its
    // messages. Its delay shows whether the waiting request handles sent messages.
    SendMessageTimeoutW(window.Handle(), WM_NULL, 0, 0, SMTO_BLOCK, 5000, &result);
    answeredAfter = Seconds() - start;
  });
  EXPECT_EQ(BytesToText(client.page_request(Url("/page/slow?ms=1500&tag=served"))), "slow served");
  sender.join();
  std::printf(
      "[ figures  ] 1.5 s answer: %d ticks of a 100 ms timer, a sent message answered "
      "after %.0f ms\n",
      window.Ticks(), answeredAfter * 1000);
  // At least 5 of the roughly 15 possible ticks.
  EXPECT_GE(window.Ticks(), 5);
  EXPECT_LT(answeredAfter, 1.0) << "a message sent from another thread waits for the answer";
}

TEST_F(PageRequest, TimedLimitIsADeadlineWhileMessagesArrive) {
  // A 500 ms timer gives messages throughout the 2-second wait.
  TickingWindow window(500);
  ASSERT_TRUE(window.Created());
  const double start = Seconds();
  ByteArray body =
      client.page_request_timed(Url("/page/silent?id=deadline"), "", "", "", "", "", "", 2);
  const double took = Seconds() - start;
  std::printf(
      "[ figures  ] 2 s limit, silent server, 500 ms timer: returned after %.0f ms, "
      "%d ticks dispatched\n",
      took * 1000, window.Ticks());
  EXPECT_TRUE(body.empty());
  // Returning earlier than 1.9 s would mean the limit was cut short.
  EXPECT_GE(took, 1.9);
  // If each dispatched message restarted the 2-second limit, the call would run far past 4 s.
  EXPECT_LT(took, 4.0) << "each message must not start the limit again";
  EXPECT_GE(window.Ticks(), 2) << "messages are dispatched while waiting";
}

// A silent server that never drops the connection: the abandoned worker must still end,
// and close its connection, soon after the limit, not when the server gives up.
TEST_F(PageRequest, AbandonedWorkerAndItsConnectionEndSoonAfterTheLimit) {
  // This route answers with the number of connections the server still holds open for the id, as
  // text.
  const Text openCount = Url("/page/silent_open?id=abandoned");
  // The same request as below first: WinINet keeps a thread of its own while it holds an
  // idle connection, and that one is not the worker.
  ASSERT_EQ(BytesToText(client.page_request(openCount)), "0");
  const int threadsBefore = CountThreadsOfThisProcess();
  ASSERT_TRUE(client.page_request_timed(Url("/page/silent?id=abandoned"), "", "", "", "", "", "", 2)
                  .empty());
  const double returned = Seconds();
  double gone = -1;
  // Polls every 20 ms for up to 10 s until the server reports no open connection and the thread
  // count is back to its earlier level.
  while (Seconds() - returned < 10) {
    if (BytesToText(client.page_request(openCount)) == "0" &&
        CountThreadsOfThisProcess() <= threadsBefore) {
      gone = Seconds();
      break;
    }
    Sleep(20);
  }
  ASSERT_GE(gone, 0) << "the worker or its connection lived on: open connections "
                     << BytesToText(client.page_request(openCount)) << ", threads "
                     << CountThreadsOfThisProcess() << " (before: " << threadsBefore << ")";
  std::printf("[ figures  ] worker and connection gone %.0f ms after the limit's return\n",
              (gone - returned) * 1000);
  // Under 3 s after the timed call returned.
  EXPECT_LT(gone - returned, 3.0) << "the worker must end within about 1 s of the limit";
}

// WinINet gives a closed handle's value to the next request: a worker that went on after
// its limit, once its late answer came, would read from the request that holds the value
// then. Here the late answer comes while the next request is still reading its body.
TEST_F(PageRequest, ARequestRightAfterATimeoutGetsItsOwnAnswer) {
  // The exact 200,000 bytes the data route sends, to compare byte for byte.
  const ByteArray expected = Pattern(200000);
  for (bool timed : {true, false}) {
    SCOPED_TRACE(timed ? "timed" : "plain");
    EXPECT_TRUE(
        client.page_request_timed(Url("/page/slow?ms=1500&tag=late"), "", "", "", "", "", "", 1)
            .empty());
    // drip=20 spreads the 200,000 bytes over about a second, so the next request is still reading
    // when the late answer lands.
    const Text next = Url("/data/200000?drip=20");  // about a second of body
    ByteArray body = timed ? client.page_request_timed(next, "", "", "", "", "", "", 30)
                           : client.page_request(next);
    EXPECT_EQ(body.size(), expected.size());
    // Any bytes read by the abandoned worker would show up here as a short or changed body.
    EXPECT_TRUE(body == expected);
  }
}

TEST_F(PageRequest, LinksOfAServedPage) {
  ValueArray<LinkRecord> links;
  // The stale record shows the call replaces the array's content. The array is read from index 1,
  // so it is 1-based.
  links.Append(LinkRecord{"old", "old", "old"});
  // Returns the number of links found, and the array count matches.
  ASSERT_EQ(client.page_links(Url("/page/links"), links), 5);
  ASSERT_EQ(links.Count(), 5);
  const Text folder = Url("/page/links/");  // "links" has no ".", so it is a folder
  const LinkRecord expected[] = {
      {"Top", Url("/top.htm"), ""},
      {"Next", ConcatTexts(folder, "next.htm"), ""},
      {"", "http://other.example/z", ConcatTexts(folder, "pic.gif")},
      {"Mail", "mailto:me@example", ""},
      {"Anchor", ConcatTexts(folder, "x"), ""},  // any "=" makes an address
  };
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(links[i].text, expected[i - 1].text) << i;
    EXPECT_EQ(links[i].address, expected[i - 1].address) << i;
    EXPECT_EQ(links[i].image, expected[i - 1].image) << i;
  }
}

TEST(CookieStore, SetReadAndDeleteRoundTrips) {
  const Text site = "http://www.plinthpage.test/dir/x.htm";
  Text value = "42";
  EXPECT_EQ(client.set_cookie(site, "plinthpage_sid", &value), 1);
  EXPECT_EQ(value, "42; path=/; domain=.plinthpage.test");
  EXPECT_EQ(client.get_cookies(site, "plinthpage_sid"), "42");
  Text kept = "7";
  // The fourth argument is an expiry. The rewritten text adds the matching expires attribute
  // before path and domain.
  EXPECT_EQ(client.set_cookie(site, "plinthpage_keep", &kept, 73051.5), 1);  // 2100
  EXPECT_EQ(kept, "7; expires=Fri, 1-Jan-2100 12:0:0 GMT; path=/; domain=.plinthpage.test");
  EXPECT_EQ(client.get_cookies(site, "plinthpage_keep"), "7");
  // Also removes plinthpage_sid and plinthpage_keep, so the site reads empty.
  EXPECT_EQ(client.delete_site_cookies("www.plinthpage.test"), 1);
  EXPECT_EQ(client.get_cookies(site), "");

  // Without a name every cookie of the site goes, one per round.
  Text a = "1", b = "2";
  client.set_cookie(site, "plinthpage_a", &a);
  client.set_cookie(site, "plinthpage_b", &b);
  EXPECT_NE(client.get_cookies(site), "");
  // With no name or value, set_cookie removes every cookie of the site and returns 1.
  EXPECT_EQ(client.set_cookie(site), 1);
  EXPECT_EQ(client.get_cookies(site), "");

  // An empty value deletes the named cookie.
  Text c = "3", none;
  client.set_cookie(site, "plinthpage_c", &c);
  // An empty value becomes a delete text whose expiry lies in the past, which removes the cookie.
  client.set_cookie(site, "plinthpage_c", &none);
  EXPECT_EQ(none, "delete; expires=Fri, 1-Jan-1999 1:1:1 GMT; path=/; domain=.plinthpage.test");
  EXPECT_EQ(client.get_cookies(site, "plinthpage_c"), "");
  // Returns 1 even for a host with no cookies.
  EXPECT_EQ(client.delete_site_cookies("plinthpage-none.test"), 1);
}

TEST(CookieStore, OnlyTheStoreWithTheDomainCounts) {
  // ".plinthpagehost" has no inner dot: the system refuses the second store.
  const Text site = "http://www.plinthpagehost/";
  Text value = "5";
  // The return is 0 because the domain store is refused, yet the cookie is readable. So a
  // host-only store still holds it.
  EXPECT_EQ(client.set_cookie(site, "plinthpage_one", &value), 0);
  EXPECT_EQ(client.get_cookies(site, "plinthpage_one"), "5");
  // The cleanup still reports 1 for this host.
  EXPECT_EQ(client.delete_site_cookies("www.plinthpagehost"), 1);
  EXPECT_EQ(client.get_cookies(site), "");
}

TEST(PercentEscapesUtf8, ReadTextsAsGbk) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  // Each case is encoded and then decoded back. The hyphen is escaped too, and the space becomes
  // %20.
  const Case cases[] = {
      {"中", "%E4%B8%AD"},
      {"汉字 x", "%E6%B1%89%E5%AD%97%20x"},
      {"a-b", "a%2Db"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(client.url_encode_utf8(c.text), c.encoded) << c.encoded;
    EXPECT_EQ(client.url_decode_utf8(c.encoded), c.text) << c.encoded;
  }
  // Lower-case hex is accepted, and the %00 byte leaves no trace in the decoded text.
  EXPECT_EQ(client.url_decode_utf8("%e4%b8%ad%00x"), "中x");
}

// ---------------------------------------------------------------------------------------------
// Cookie and cache files of the prefix's user.

std::wstring RegistryText(const wchar_t* key, const wchar_t* name) {
  // The size is in bytes, as RegGetValueW expects. RRF_NOEXPAND returns an expandable value as
  // stored. Any failure gives an empty text.
  wchar_t value[MAX_PATH] = {};
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, key, name,
                   RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value,
                   &size) != ERROR_SUCCESS)
    return std::wstring();
  return value;
}

// The Cookies value here names the folder that delete_cookie_files works on in these tests.
const wchar_t kShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

void WriteFile(const std::wstring& path) {
  // CREATE_ALWAYS truncates an existing file, so a rerun starts from the same one-byte file.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  // A failed ASSERT here ends only this helper, not the calling test.
  ASSERT_TRUE(file) << TextFromWide(path);
  DWORD written = 0;
  ::WriteFile(file.Get(), "x", 1, &written, nullptr);
}

bool Exists(const std::wstring& path) {
  // True for files and folders alike.
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(CookieFiles, DeletesTxtFilesOfTheCookieFolder) {
  const std::wstring folder = RegistryText(kShellFolders, L"Cookies");
  ASSERT_FALSE(folder.empty());
  // The folder may not exist yet in a fresh prefix.
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  const std::wstring match = folder + L"\\plinthpage_host@a[1].txt";
  const std::wstring otherCase = folder + L"\\plinthpage_Host@b[1].txt";
  const std::wstring notTxt = folder + L"\\plinthpage_host.dat";
  // Two .txt files differing only in case, and a .dat file that must always survive.
  for (const auto& path : {match, otherCase, notTxt}) WriteFile(path);

  client.delete_cookie_files("plinthpage_host");  // case matters
  EXPECT_FALSE(Exists(match));
  EXPECT_TRUE(Exists(otherCase));
  EXPECT_TRUE(Exists(notTxt));

  // Without a name every .txt file in the folder goes, but the .dat stays.
  client.delete_cookie_files();
  EXPECT_FALSE(Exists(otherCase));
  EXPECT_TRUE(Exists(notTxt));
  DeleteFileW(notTxt.c_str());
}

TEST(CookieFiles, AFolderNamedOutsideGbk) {
  // Saved so the real folder can be written back at the end.
  const std::wstring saved = RegistryText(kShellFolders, L"Cookies");
  const std::wstring folder = L"C:\\plinthpage_\uCFE0\uD0A4";  // Korean: no GBK form
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  const std::wstring named = folder + L"\\plinthpage_a@x[1].txt";
  const std::wstring korean = folder + L"\\\uD55C\uAE00@y[1].txt";
  const std::wstring notTxt = folder + L"\\keep.dat";
  for (const auto& path : {named, korean, notTxt}) WriteFile(path);
  // The byte size includes the terminating null: (length + 1) × 2.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"Cookies", REG_SZ, folder.c_str(),
                            static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  // The folder name has no GBK form, so deleting by name must still find it.
  client.delete_cookie_files("plinthpage_a");
  EXPECT_FALSE(Exists(named));
  EXPECT_TRUE(Exists(korean));
  client.delete_cookie_files();
  // The file whose own name is outside GBK is removed by the nameless call.
  EXPECT_FALSE(Exists(korean));
  EXPECT_TRUE(Exists(notTxt));
  // Writes the saved folder back whatever the checks found.
  RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"Cookies", REG_SZ, saved.c_str(),
                  static_cast<DWORD>((saved.size() + 1) * sizeof(wchar_t)));
  DeleteFileW(notTxt.c_str());
  RemoveDirectoryW(folder.c_str());
}

TEST(CookieFiles, AnEmptyCookieFolderDeletesNothing) {
  // Empty, the patterns would name the drive's root.
  const std::wstring saved = RegistryText(kShellFolders, L"Cookies");
  // A .txt at the root that an empty folder name would reach.
  const std::wstring rootFile = L"C:\\plinthpage_root.txt";
  WriteFile(rootFile);
  ASSERT_EQ(
      RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"Cookies", REG_SZ, L"", sizeof(wchar_t)),
      ERROR_SUCCESS);
  client.delete_cookie_files();
  client.delete_cookie_files("plinthpage");
  // Neither call touched the root.
  EXPECT_TRUE(Exists(rootFile));
  RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"Cookies", REG_SZ, saved.c_str(),
                  static_cast<DWORD>((saved.size() + 1) * sizeof(wchar_t)));
  DeleteFileW(rootFile.c_str());
}

class CacheFiles : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t cache[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, cache, CSIDL_INTERNET_CACHE, TRUE));
    // The trailing backslash lets file names be appended directly.
    root_ = std::wstring(cache) + L"\\Content.IE5\\";
    // Wine makes this folder only when the URL cache is first used.
    SHCreateDirectoryExW(nullptr, (root_ + L"PLINTHA\\SUB").c_str(), nullptr);
    SHCreateDirectoryExW(nullptr, (root_ + L"PLINTHB").c_str(), nullptr);
    // Two .gif files and one .htm file one level down, plus a .gif in SUB that must be left alone.
    for (const wchar_t* name :
         {L"PLINTHA\\a.gif", L"PLINTHA\\a.htm", L"PLINTHB\\b.gif", L"PLINTHA\\SUB\\c.gif"})
      WriteFile(root_ + name);
  }
  std::wstring root_;
};

bool EndsWith(const Text& text, const Text& end) {
  // Used only on listed paths, whose folder part depends on the prefix.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(CacheFiles, ListsWithAPatternAndAppends) {
  ValueArray<Text> files;
  files.Append("stale");
  Text pattern = "*.gif";
  // Returns 2: the .gif inside PLINTHA\\SUB is not counted. The stale entry is gone, so the array
  // is replaced.
  ASSERT_EQ(client.list_cache_files(&pattern, files), 2);
  std::vector<Text> found = files.Items();
  // Sorted because the listing order is not relied on.
  std::sort(found.begin(), found.end());
  EXPECT_TRUE(EndsWith(found[0], "\\PLINTHA\\a.gif")) << found[0];
  EXPECT_TRUE(EndsWith(found[1], "\\PLINTHB\\b.gif")) << found[1];
  // Listed paths are full paths that exist.
  for (const Text& path : found) EXPECT_TRUE(Exists(WideFromText(path))) << path;

  Text empty;
  int all = client.list_cache_files(&empty, files);
  // An empty pattern is widened to "*.*" and written back through the pointer.
  EXPECT_EQ(empty, "*.*");
  // At least a.gif, a.htm and b.gif.
  EXPECT_GE(all, 3);

  // list_files appends to what the array holds.
  ValueArray<Text> twice;
  const Text folder = TextFromWide(root_ + L"PLINTHA\\");
  client.list_files(folder, "*.gif", twice);
  client.list_files(folder, "*.gif", twice);
  ASSERT_EQ(twice.Count(), 2);
  // The entries are folder plus name, and the array is read from index 1.
  EXPECT_EQ(twice[1], ConcatTexts(folder, "a.gif"));
  EXPECT_EQ(twice[2], twice[1]);
}

// Names that GBK cannot write are listed by their short names, so that every listed path
// opens, and are cleared like the others.
TEST_F(CacheFiles, NamesOutsideGbk) {
  // A file outside GBK in a plain folder, and a plain file in a folder outside GBK.
  const std::wstring inFolder = root_ + L"PLINTHB\\\uD55C\uAE00[1].htm";
  const std::wstring folder = root_ + L"\uD55C\uAE00";
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  for (const std::wstring& path : {inFolder, folder + L"\\k.htm"}) WriteFile(path);
  ValueArray<Text> files;
  Text pattern = "*.htm";
  client.list_cache_files(&pattern, files);
  int found = 0;
  for (const Text& path : files.Items()) {
    // A '?' would mark a character lost in conversion, leaving a path that cannot open.
    EXPECT_EQ(path.find('?'), Text::npos) << path;
    wchar_t longPath[MAX_PATH] = {};
    // Turning the listed path back into a long name proves it opens, and gives wide text to match.
    ASSERT_NE(GetLongPathNameW(WideFromText(path).c_str(), longPath, MAX_PATH), 0u) << path;
    const std::wstring opened = longPath;
    for (const std::wstring& end :
         {std::wstring(L"PLINTHB\\\uD55C\uAE00[1].htm"), std::wstring(L"\uD55C\uAE00\\k.htm")}) {
      // Each of the two expected endings is counted once, when a listed path resolves to it.
      if (opened.size() > end.size() &&
          opened.compare(opened.size() - end.size(), end.size(), end) == 0)
        ++found;
    }
  }
  EXPECT_EQ(found, 2);
  // clear_cache removes both files despite their names.
  client.clear_cache();
  EXPECT_FALSE(Exists(inFolder));
  EXPECT_FALSE(Exists(folder + L"\\k.htm"));
  RemoveDirectoryW(folder.c_str());
}

TEST_F(CacheFiles, ClearingLeavesSubfolders) {
  client.clear_cache();
  // Files one level down go.
  EXPECT_FALSE(Exists(root_ + L"PLINTHA\\a.gif"));
  EXPECT_FALSE(Exists(root_ + L"PLINTHA\\a.htm"));
  EXPECT_FALSE(Exists(root_ + L"PLINTHB\\b.gif"));
  // The file one more level down stays.
  EXPECT_TRUE(Exists(root_ + L"PLINTHA\\SUB\\c.gif"));
  DeleteFileW((root_ + L"PLINTHA\\SUB\\c.gif").c_str());
}

TEST(CacheFilesMissing, AnUnknownCacheTouchesNothing) {
  // Point the user's cache at a folder that does not exist; the operations must not
  // fall back to the current directory. A file in the real cache shows that the
  // redirection took.
  wchar_t cache[MAX_PATH] = {};
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, cache, CSIDL_INTERNET_CACHE, TRUE));
  // A file in the real cache. Its survival shows the operations used the redirected folder.
  const std::wstring realFile = std::wstring(cache) + L"\\Content.IE5\\PLINTHB\\m.gif";
  SHCreateDirectoryExW(nullptr, (std::wstring(cache) + L"\\Content.IE5\\PLINTHB").c_str(), nullptr);
  WriteFile(realFile);
  const wchar_t kUserShellFolders[] =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  // Read unexpanded so it can be written back as REG_EXPAND_SZ.
  const std::wstring saved = RegistryText(kUserShellFolders, L"Cache");
  const std::wstring nowhere = L"C:\\plinthpage_nowhere";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kUserShellFolders, L"Cache", REG_SZ, nowhere.c_str(),
                            static_cast<DWORD>((nowhere.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  const std::wstring work = L"C:\\plinthpage_cwd";
  SHCreateDirectoryExW(nullptr, (work + L"\\SUB").c_str(), nullptr);
  WriteFile(work + L"\\SUB\\keep.gif");
  // The current directory holds a SUB folder with a .gif. It would be touched if the missing cache
  // fell back to the current directory.
  SetCurrentDirectoryW(work.c_str());

  client.clear_cache();
  ValueArray<Text> files;
  Text pattern = "*.gif";
  // A cache folder that does not exist yields no files.
  EXPECT_EQ(client.list_cache_files(&pattern, files), 0);
  // An empty folder argument must not mean the current directory.
  client.delete_folder_files("");
  EXPECT_TRUE(Exists(work + L"\\SUB\\keep.gif"));
  EXPECT_TRUE(Exists(realFile));

  SetCurrentDirectoryW(current);
  // An empty read means the value was absent or unreadable, so it is removed rather than written
  // empty.
  if (saved.empty()) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kUserShellFolders, L"Cache");
  } else {
    RegSetKeyValueW(HKEY_CURRENT_USER, kUserShellFolders, L"Cache", REG_EXPAND_SZ, saved.c_str(),
                    static_cast<DWORD>((saved.size() + 1) * sizeof(wchar_t)));
  }
  // Cleanup runs in reverse: files first, then SUB, then the folder.
  DeleteFileW((work + L"\\SUB\\keep.gif").c_str());
  DeleteFileW(realFile.c_str());
  RemoveDirectoryW((work + L"\\SUB").c_str());
  RemoveDirectoryW(work.c_str());
}

}  // namespace

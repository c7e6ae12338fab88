// Tables for the page side's text work: address parts, percent-escapes, the link scan,
// cookie texts and request headers. The same source runs natively against the portable
// core and on Windows through the HTTP类 object itself.
#include <gtest/gtest.h>

#include "http/cookie_text.h"
#include "http/http_class.h"
#include "http/link_scan.h"
#include "http/percent.h"
#include "http/request_text.h"
#include "http/url_parts.h"

namespace {

#ifdef _WIN32
// On Windows each wrapper below goes through this one HTTP类 object's methods, so the tables
// further down check the object itself.
HTTP类 client;
Text Site(const Text& a) {
  return client.url_site(a);
}
Text Folder(const Text& a) {
  return client.url_folder(a);
}
Text FileName(const Text& a) {
  return client.url_file_name(a);
}
Text Host(const Text& a, bool withoutPort) {
  return client.url_host(a, withoutPort);
}
std::int32_t Port(const Text& a) {
  return client.url_port(a);
}
Text Path(const Text& a) {
  return client.url_path(a);
}
Text Encode(const Text& t) {
  return client.url_encode(t);
}
Text Decode(const Text& t) {
  return client.url_decode(t);
}
Text CookieDate(double d) {
  return client.cookie_date_text(d);
}
#else
// Each wrapper here calls the matching page:: function, so the tests use the same names on every
// build.
Text Site(const Text& a) {
  return page::url_site(a);
}
Text Folder(const Text& a) {
  return page::url_folder(a);
}
Text FileName(const Text& a) {
  return page::url_file_name(a);
}
Text Host(const Text& a, bool withoutPort) {
  return page::url_host(a, withoutPort);
}
std::int32_t Port(const Text& a) {
  return page::url_port(a);
}
Text Path(const Text& a) {
  return page::url_path(a);
}
Text Encode(const Text& t) {
  return page::url_encode(t);
}
Text Decode(const Text& t) {
  return page::url_decode(t);
}
Text CookieDate(double d) {
  return page::cookie_date_text(d);
}
#endif

// One table row holds the cut function to call, its input and the text it must give back; the
// function pointer lets a single table mix several functions of the same shape.
struct TextCase {
  Text (*cut)(const Text&);
  const char* input;
  const char* expected;
};

TEST(AddressParts, CutsAsTheRequestAndCookiesNeedThem) {
  const TextCase cases[] = {
      {Site, "www.host/x/y.htm", "http://www.host"},
      {Site, "HTTP://www.host:8080/x", "HTTP://www.host:8080"},  // case kept
      {Site, "http://host", "http://host"},
      {Site, "", "http://"},
      {Folder, "http://host/x/y.htm", "http://host/x/"},
      {Folder, "http://host/x/y", "http://host/x/y/"},  // a last part without "." is a folder
      {Folder, "http://host/x/", "http://host/x/"},
      {Folder, "host", "http://host/"},
      {Folder, "http://www.host.com", "http://www.host.com/"},
      {Folder, "http://host/a.b/c", "http://host/a.b/c/"},  // the "." must follow the last "/"
      {FileName, "http://host/x/y.zip", "y.zip"},
      {FileName, "http://host/x/y", ""},
      {FileName, "y.zip", "y.zip"},
      {FileName, "http://host.com/x", ""},
      {FileName, "http://host/x.d/", ""},
      {Path, "http://host/x/y?z=1", "/x/y?z=1"},
      {Path, "http://host", "/"},
      {Path, "HTTP://Host:81/A", "/A"},
      {Path, "www.host/x", "/x"},
      {Path, "", "/"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(c.cut(c.input), c.expected) << c.input;
}

// The host comes back lower-cased and, with the flag set, without its ":port". The port is 80 when
// no ":" follows the host, even for an empty address. It is 0 when the text after ":" has no
// digits, as "host:abc" and "host:" show.
TEST(AddressParts, HostAndPort) {
  struct Case {
    const char* address;
    const char* host;
    const char* hostWithoutPort;
    std::int32_t port;
  };
  const Case cases[] = {
      {"http://WWW.Host:81/x", "www.host:81", "www.host", 81},
      {"www.host/x", "www.host", "www.host", 80},
      {"http://host", "host", "host", 80},
      {"http://host:8080/x", "host:8080", "host", 8080},
      {"hTTp://host:9/x", "host:9", "host", 9},  // the scheme test ignores case
      {"host:abc/", "host:abc", "host", 0},      // a port text without digits reads 0
      {"http://host:/x", "host:", "host", 0},
      {"", "", "", 80},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Host(c.address, false), c.host) << c.address;
    EXPECT_EQ(Host(c.address, true), c.hostWithoutPort) << c.address;
    EXPECT_EQ(Port(c.address), c.port) << c.address;
  }
}

TEST(AddressParts, TheTimedRequestFindsTheSchemeAnywhereWithCase) {
  struct Case {
    const char* address;
    const char* hostWithPort;
    const char* host;
    std::int32_t port;
    const char* path;
  };
  const Case cases[] = {
      // No "http://" in it: the host is "https:", its empty port text reads 0 (a request for
      // it is refused: see RequestTexts.RefusedAddresses).
      {"https://host/x", "https:", "https", 0, "//host/x"},
      {"http://Host:8080/a/b", "host:8080", "host", 8080, "/a/b"},
      {"HTTP://host/a", "http:", "http", 0, "//host/a"},  // with case: not found
      // The path starts at the first "/" after the host's first occurrence, here in "http".
      {"see http://h/x", "h", "h", 80, "//h/x"},
      {"http://host", "host", "host", 80, "/"},
  };
  for (const Case& c : cases) {
    // The flag's sense is reversed here: request_host with true keeps the ":port", while Host
    // above removes it with true.
    EXPECT_EQ(page::request_host(c.address, true), c.hostWithPort) << c.address;
    EXPECT_EQ(page::request_host(c.address, false), c.host) << c.address;
    EXPECT_EQ(page::request_port(c.address), c.port) << c.address;
    EXPECT_EQ(page::request_path(c.address), c.path) << c.address;
  }
}

// Every byte other than an ASCII letter or digit becomes "%" and two upper-case hex digits, even
// "-", "_", "." and "~". Bytes above 0x7F are escaped one at a time, so a two-byte character gives
// two escapes.
TEST(PercentEscapes, EncodeKeepsOnlyDigitsAndLetters) {
  const TextCase cases[] = {
      {Encode, "a b", "a%20b"},
      {Encode, "x-y_z.txt", "x%2Dy%5Fz%2Etxt"},
      {Encode, "l\nf", "l%0Af"},
      {Encode, "中", "%D6%D0"},  // GBK 0xD6 0xD0
      {Encode, "AZaz09~", "AZaz09%7E"},
      {Encode, "\xff\x01", "%FF%01"},
      {Encode, "", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(c.cut(c.input), c.expected) << c.input;
}

// Each "%" takes the next two bytes. A place past the end counts 0 and a non-hex byte counts -2.
// Only the low byte of first * 16 + second is kept, and it is dropped when it is zero.
TEST(PercentEscapes, DecodeTakesTwoBytesAfterEveryPercent) {
  const TextCase cases[] = {
      {Decode, "%41%62c", "Abc"},
      {Decode, "%e4", "\xe4"},  // lower-case digits count
      {Decode, "100%", "100"},  // a lone "%" is 0 and adds nothing
      {Decode, "%4", "@"},      // the missing digit counts 0: 0x40
      {Decode, "%00x", "x"},    // a zero byte is dropped
      {Decode, "%zz%41",
       "\xde"
       "A"},  // "z" counts -2: -2 * 16 - 2 = 0xDE
      {Decode, "%%41",
       "\xe4"
       "1"},  // "%" counts -2, "4" counts 4: -28 is 0xE4; "1" stays
      {Decode, "a+b", "a+b"},
      {Decode, "%D6%D0", "中"},
      {Decode, "", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(c.cut(c.input), c.expected) << c.input;
}

TEST(LinkScan, RecordsOfTheElementTable) {
  const Text address = "http://host/dir/page.htm";
  struct Case {
    const char* element;
    int count;
    const char* text;
    const char* target;
    const char* image;
  };
  // The target is the value after the element's first "=", whatever the attribute, which is why
  // class="c" yields ".../dir/c". A quoted value runs to its closing quote and an unquoted one to
  // a space or ">". An element with no "=" or no closing "</a>" gives no record, and an image
  // without src gives an empty image.
  const Case cases[] = {
      {"<a href=\"/x.htm\">Home</a>", 1, "Home", "http://host/x.htm", ""},
      {"<a href=y.htm>Next</a>", 1, "Next", "http://host/dir/y.htm", ""},
      {"<a href=\"mailto:me\">Mail</a>", 1, "Mail", "mailto:me", ""},
      {"<a href=\"http://other/z\"><img src=\"pic.gif\"></a>", 1, "", "http://other/z",
       "http://host/dir/pic.gif"},
      {"<a href=\"x.htm\"><b>Bold</b></a>", 1, "Bold", "http://host/dir/x.htm", ""},
      {"<a class=\"c\" href=\"x.htm\">C</a>", 1, "C", "http://host/dir/c", ""},
      {"<a name>none</a>", 0, "", "", ""},
      {"<a href=\"x.htm\">open", 0, "", "", ""},
      {"<a href=\"x.htm\"><img alt=\"p\">Pic</a>", 1, "Pic", "http://host/dir/x.htm", ""},
      {"<A HREF=\"/u\">Up</A>", 1, "Up", "http://host/u", ""},
      {"<a href=x.htm title=t>T</a>", 1, "T", "http://host/dir/x.htm", ""},  // ends at a space
      {"<a href=x<b>y</a>", 0, "", "", ""},  // a "<" before the ">" rejects
      {"<a\nhref=\"q\">Q</a>", 1, "Q", "http://host/dir/q", ""},
      {"<a href=\"x.htm\"><img src=/i.png>I</a>", 1, "I", "http://host/dir/x.htm",
       "http://host/i.png"},
      {"<a href=\"x.htm\"><img src=\"mailto:i\"></a>", 1, "", "http://host/dir/x.htm",
       "http://host/dir/mailto:i"},  // mailto is kept for the link only
      {"<a href=\"x.htm\"><img src=p.gif></a>", 1, "", "http://host/dir/x.htm",
       "http://host/dir/p.gif"},
      {"<a href=\"x.htm\"><img src=p<b></a>", 1, "", "http://host/dir/x.htm", ""},
  };
  for (const Case& c : cases) {
    ValueArray<LinkRecord> links = page::ScanLinks(c.element, address);
    // ASSERT ends the test at the first wrong count, so the record reads below only happen when a
    // record exists.
    ASSERT_EQ(links.Count(), c.count) << c.element;
    if (c.count == 0) continue;
    // Records are numbered from 1, so links[1] is the first, and here the only, record.
    EXPECT_EQ(links[1].text, c.text) << c.element;
    EXPECT_EQ(links[1].address, c.target) << c.element;
    EXPECT_EQ(links[1].image, c.image) << c.element;
  }
}

TEST(LinkScan, UntidyPagesKeepOrderAndStopWithoutAClosingTag) {
  const Text page =
      "<html><A href=\"1.htm\">One</A> text <a>no equals</a>"
      "<a href=\"2.htm\"\n>Two</a><a href=\"3.htm\">Three";
  ValueArray<LinkRecord> links = page::ScanLinks(page, "host/dir/");
  ASSERT_EQ(links.Count(), 2);
  EXPECT_EQ(links[1].address, "http://host/dir/1.htm");
  EXPECT_EQ(links[2].address, "http://host/dir/2.htm");
  EXPECT_EQ(links[2].text, "Two");
  // Empty or cut-short input gives an empty array.
  EXPECT_EQ(page::ScanLinks("", "http://h/").Count(), 0);
  EXPECT_EQ(page::ScanLinks("<a", "http://h/").Count(), 0);
  EXPECT_EQ(page::ScanLinks("</a><a=", "http://h/").Count(), 0);
}

TEST(CookieTexts, ExpiryDates) {
  struct Case {
    double dateTime;
    const char* text;
  };
  // The whole part counts days from 30 Dec 1899, and the fraction's size is the time of day.
  // Fields are not zero-padded, and values outside the range are held to 1 Jan 100 and 31 Dec
  // 9999. For example, 40303 plus 52205/86400 gives 5 May 2010 at 14:30:5.
  const Case cases[] = {
      {page::kCookieDeletionDateTime, "Fri, 1-Jan-1999 1:1:1 GMT"},
      {40303.0 + (14 * 3600 + 30 * 60 + 5) / 86400.0, "Wed, 5-May-2010 14:30:5 GMT"},
      {0.0, "Sat, 30-Dec-1899 0:0:0 GMT"},
      {60.0, "Wed, 28-Feb-1900 0:0:0 GMT"},
      {61.0, "Thu, 1-Mar-1900 0:0:0 GMT"},  // 1900 is no leap year
      {36585.5, "Tue, 29-Feb-2000 12:0:0 GMT"},
      {-1.25, "Fri, 29-Dec-1899 6:0:0 GMT"},  // the fraction's size is the time of day
      {-657434.0, "Fri, 1-Jan-100 0:0:0 GMT"},
      {-1e9, "Fri, 1-Jan-100 0:0:0 GMT"},  // kept within the range
      {2958465.0, "Fri, 31-Dec-9999 0:0:0 GMT"},
      {1e12, "Fri, 31-Dec-9999 0:0:0 GMT"},
      {0.99999999, "Sun, 31-Dec-1899 0:0:0 GMT"},  // rounds to the next day
  };
  for (const Case& c : cases) EXPECT_EQ(CookieDate(c.dateTime), c.text) << c.dateTime;
}

TEST(CookieTexts, DomainAndNamedValue) {
  EXPECT_EQ(page::CookieDomain("www.host"), ".host");
  EXPECT_EQ(page::CookieDomain("WWW.host"), ".host");
  EXPECT_EQ(page::CookieDomain("host"), "host");
  struct Case {
    const char* cookies;
    const char* name;
    const char* value;
  };
  // NamedCookieValue looks for the name followed by "=" as a plain substring, ignoring case. It
  // returns the text up to the next ";", or "" when the name is absent.
  const Case cases[] = {
      {"a=1; b=2", "b", "2"},  {"a=1; b=2", "a", "1"},
      {"a=1; b=2", "c", ""},   {"a=1; B=2", "b", "2"},  // without case
      {"ab=1; b=2", "b", "1"},  // a plain substring: the end of "ab" matches first
      {"a=1", "a", "1"},       {"", "a", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(page::NamedCookieValue(c.cookies, c.name), c.value) << c.cookies << " " << c.name;
  // FirstCookieName is the text before the first "=", or empty when the text has none.
  EXPECT_EQ(page::FirstCookieName("sid=1; b=2"), "sid");
  EXPECT_EQ(page::FirstCookieName("no cookie"), "");
}

TEST(RequestTexts, DefaultsOnlyWhenMissing) {
  const Text accept =
      "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
      "application/x-shockwave-flash, application/vnd.ms-excel, "
      "application/vnd.ms-powerpoint, application/msword, */*\r\n";
  struct Case {
    const char* given;
    Text completed;
  };
  // Accept, Referer and Accept-Language are each appended, in that order and after the given
  // lines, only when no given line already has that name in any case. The Referer added is the
  // address passed in.
  const Case cases[] = {
      {"", accept + "Referer: http://h/p\r\nAccept-Language: zh-cn\r\n"},
      {"accept: text/html\r\n",
       "accept: text/html\r\nReferer: http://h/p\r\nAccept-Language: zh-cn\r\n"},
      {"Referer: r\r\nACCEPT-LANGUAGE: en\r\n", "Referer: r\r\nACCEPT-LANGUAGE: en\r\n" + accept},
      {"X: 1\r\n", "X: 1\r\n" + accept + "Referer: http://h/p\r\nAccept-Language: zh-cn\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(page::CompleteHeaders(c.given, "http://h/p"), c.completed);
  // LengthHeader counts the body's bytes, so "a=1&b=2" gives 7.
  EXPECT_EQ(page::LengthHeader("a=1&b=2"), "Content-Length: 7\r\n");
  EXPECT_EQ(page::LengthHeader(""), "Content-Length: 0\r\n");
}

TEST(RequestTexts, SetCookieLinesKeepTheirAttributes) {
  const Text headers =
      "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nServer: x\r\n"
      "set-cookie:b=2=3; expires=Fri, 1-Jan-2100 0:0:0 GMT\r\nX-Set-Cookie: c=4\n"
      "X-Cookie-1: q=5; Set-Cookie: x\r\nSet-Cookie: d\r\n";
  // Only lines named Set-Cookie, in any case and with or without a space after ":", give records,
  // and they keep their order. The name runs to the first "=" and the value keeps the rest with
  // its attributes. A line without "=" gives an empty name.
  std::vector<page::SetCookie> cookies = page::SetCookiesOf(headers);
  ASSERT_EQ(cookies.size(), 3u);
  EXPECT_EQ(cookies[0].name, "a");
  EXPECT_EQ(cookies[0].value, "1; path=/");
  EXPECT_EQ(cookies[1].name, "b");
  EXPECT_EQ(cookies[1].value, "2=3; expires=Fri, 1-Jan-2100 0:0:0 GMT");
  // Text that only holds the marker inside another header is no cookie.
  EXPECT_EQ(cookies[2].name, "");
  EXPECT_EQ(cookies[2].value, "d");
  EXPECT_TRUE(page::SetCookiesOf(Text(1024, ' ')).empty());
}

TEST(RequestTexts, RefusedAddresses) {
  struct Case {
    const char* address;
    const char* method;
    const char* proxy;
    bool allowed;
  };
  // Allowed rows have an http scheme in any case, or no scheme, and an ASCII host with no "@". The
  // port is 1 to 65535 written only in digits. There is no space or control byte in the address,
  // the method or the proxy. A proxy of only spaces counts as no proxy.
  const Case cases[] = {
      {"http://host/x", "GET", "", true},
      {"HTTP://Host:8080/x?q=%20", "POST", "proxy:3128", true},
      {"host/x", "", "   ", true},  // no scheme; a proxy of spaces is none
      {"http://host:65535/", "", "", true},
      {"http://\xd6\xd0/x", "", "", false},  // a host name outside ASCII
      {"https://bank.example/login", "", "", false},
      {"ftp://host/x", "", "", false},
      {"mailto:me@host", "", "", false},
      {"//host/x", "", "", false},
      {"http://a@b/", "", "", false},
      {"http://user:pw@host/", "", "", false},
      {"http://host:0/", "", "", false},
      {"http://host:65536/", "", "", false},
      {"http://host:80x/", "", "", false},
      {"http://h/p\r\nX-Injected:1", "", "", false},
      {"http://h/p\nX: 1", "", "", false},
      {"http://h/a b", "", "", false},
      {"http://h/\x7f", "", "", false},
      {"http://h/\tx", "", "", false},
      {"http://h/", "GET\r\nX: 1", "", false},
      {"http://h/", "G T", "", false},
      {"http://h/", "", "proxy\r\nX: 1", false},
      {"http://h/", "", "proxy\x01", false},
  };
  for (const Case& c : cases) {
    // Each request's own cut of the host: the object's page request and the timed one.
    EXPECT_EQ(page::RequestAllowed(c.address, page::url_host(c.address), c.method, c.proxy),
              c.allowed)
        << c.address << " " << c.method << " " << c.proxy;
  }
  // The timed request's cut finds "http://" with case only: without it the host is the
  // scheme, which is refused.
  EXPECT_TRUE(page::RequestAllowed("http://h/x", page::request_host("http://h/x", true), "", ""));
  for (const char* address : {"HTTP://h/x", "https://h/x", "http://a@b/", "x/http://h/"})
    EXPECT_FALSE(page::RequestAllowed(address, page::request_host(address, true), "", ""))
        << address;
}

TEST(RequestTexts, WhatAnAnswerSays) {
  // StatusOf reads the code from the status line and gives 0 for text without one. HeaderValue
  // matches the name without case and skips the spaces around the value. AnnouncedLength is -1
  // when Content-Length is missing, not all digits, or sent with chunked Transfer-Encoding.
  const Text answer = "HTTP/1.1 302 Found\r\nContent-Length:  12 \r\nlocation: /next?a=1\r\n\r\n";
  EXPECT_EQ(page::StatusOf(answer), 302);
  EXPECT_EQ(page::StatusOf(Text(1024, ' ')), 0);
  EXPECT_EQ(page::HeaderValue(answer, "Location"), "/next?a=1");
  EXPECT_EQ(page::AnnouncedLength(answer), 12);
  EXPECT_EQ(page::AnnouncedLength("HTTP/1.1 200 OK\r\n"), -1);
  EXPECT_EQ(page::AnnouncedLength("HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n"), -1);
  EXPECT_EQ(page::AnnouncedLength(
                "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n"),
            -1);
  // Only these codes are checked: 301 and 308 count as redirects, and 304 does not.
  EXPECT_TRUE(page::IsRedirect(301) && page::IsRedirect(308) && !page::IsRedirect(304));

  struct Case {
    const char* location;
    const char* target;
    bool sameSite;
  };
  // The "/" inside this query does not count as a folder cut, so "next.htm" resolves to
  // "/dir/next.htm".
  const Text from = "http://host:81/dir/page.htm?q=/x";
  // A Location starting with "/" keeps the page's scheme, host and port, and one starting with
  // "//" gets "http:" in front. Any scheme other than http gives an empty target. SameSite
  // compares the host without case and the port, so "HOST:81" matches, but port 80 or another host
  // does not.
  const Case cases[] = {
      {"/other", "http://host:81/other", true},
      {"next.htm", "http://host:81/dir/next.htm", true},
      {"HTTP://HOST:81/up", "http://HOST:81/up", true},
      {"http://host/up", "http://host/up", false},  // another port
      {"http://localhost:81/", "http://localhost:81/", false},
      {"//evil/x", "http://evil/x", false},
      {"https://host:81/", "", false},
      {"javascript:x", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    const Text target = page::RedirectTarget(from, c.location);
    EXPECT_EQ(target, c.target) << c.location;
    // SameSite is checked only for targets that were made, since refused ones come back empty.
    if (!target.empty()) EXPECT_EQ(page::SameSite(from, target), c.sameSite) << c.location;
  }
}

}  // namespace

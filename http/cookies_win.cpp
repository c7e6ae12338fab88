// The system cookie store, as WinINet keeps it for "http://" + host. Cookies marked HttpOnly
// count like the others, and a site's cookie text is read whole, however long.
#include "http/cookie_text.h"
#include "http/http_class.h"
#include "http/url_parts.h"
#include "http/late_wininet_win.h"

namespace {

constexpr double kFirstDay = -657434.0;
constexpr double kLastDay = 2958465.0;

Text SiteOf(const Text& host) {
  return ConcatTexts("http://", host);
}

// Stores name=value for the site, then again with the domain attribute; the second
// store's outcome is the result. value ends holding the full text of the second store.
std::int32_t StoreCookie(const Text& host, const Text& name, Text& value, double expiry) {
  if (value.empty()) {
    value = "delete";
    expiry = page::kCookieDeletionDateTime;
  }
  if (expiry < kFirstDay) expiry = kFirstDay;
  if (expiry > kLastDay) expiry = kLastDay;
  if (expiry != 0.0) value += ConcatTexts("; expires=", page::cookie_date_text(expiry));
  value += "; path=/";
  const Text site = SiteOf(host);
  wininet::StoreCookie(site, name, value);
  value += ConcatTexts("; domain=", page::CookieDomain(host));
  return wininet::StoreCookie(site, name, value) ? 1 : 0;
}

}  // namespace

std::int32_t HTTP类::set_cookie(const Text& address, const Text& name, Text* value, double expiry) {
  const Text host = page::url_host(address);
  if (!name.empty()) {
    Text full = value != nullptr ? *value : Text();
    std::int32_t stored = StoreCookie(host, name, full, expiry);
    if (value != nullptr) *value = full;
    return stored;
  }
  // One cookie per round; a round that changes nothing ends the loop.
  Text previous;
  for (bool first = true;; first = false) {
    Text cookieText = get_cookies(address);
    if (cookieText.empty() || FindText(cookieText, "=") == -1) break;
    if (!first && cookieText == previous) break;
    Text empty;
    StoreCookie(host, page::FirstCookieName(cookieText), empty, 0.0);
    previous = cookieText;
  }
  return 1;
}

Text HTTP类::get_cookies(const Text& address, const Text& name) {
  Text cookieText = wininet::CookieText(SiteOf(page::url_host(address)));
  if (name.empty()) return cookieText;
  return page::NamedCookieValue(cookieText, name);
}

std::int32_t HTTP类::delete_site_cookies(const Text& host) {
  const Text site = SiteOf(host);
  Text remembered = get_cookies(site);
  Text cookieText = remembered;
  while (!cookieText.empty()) {
    int b = FindText(cookieText, "=", 1, true);
    if (b < 1) break;
    Text name = TextLeft(cookieText, b - 1);
    Text value = ConcatTexts(
        "delete; expires=", page::cookie_date_text(page::kCookieDeletionDateTime), "; path=/");
    wininet::StoreCookie(site, name, value);
    value += ConcatTexts("; domain=", page::CookieDomain(host));
    wininet::StoreCookie(site, name, value);
    cookieText = get_cookies(site);
    if (cookieText == remembered) return 0;
    remembered = cookieText;
  }
  return 1;
}

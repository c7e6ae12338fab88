// The texts of the cookie operations: expiry dates, the domain attribute and one
// cookie's value out of a site's cookie text.
#pragma once

#include "text/text.h"

namespace page {

// Days since 30 December 1899 00:00; the fraction is the time of day.
// 1 January 1999 01:01:01: stored with a value, it deletes the cookie.
constexpr double kCookieDeletionDateTime = 36161.0 + 3661.0 / 86400.0;

// "Fri, 1-Jan-1999 1:1:1 GMT": Gregorian fields without leading zeros, no time zone.
Text cookie_date_text(double dateTime);

// ".host" for "www.host", else the host itself.
Text CookieDomain(const Text& host);

// The value of the cookie named name in a site's text "a=1; b=2"; "" when absent. The
// name is matched as a substring without case, so it may match the end of a longer name.
Text NamedCookieValue(const Text& cookieText, const Text& name);

// The name of the first cookie (the bytes before the first "="); "" when there is no "=".
Text FirstCookieName(const Text& cookieText);

}  // namespace page

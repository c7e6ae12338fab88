/*
 * Formats cookie expiry dates and picks apart a site's cookie text. cookie_date_text clamps a day
 * count to the years 100 to 9999 and splits it into whole days and seconds of the day. It then
 * shifts the days from the 1899 start to a 1970 start, because CivilFromDays counts from 1970. The
 * text functions work on positions counted from 1, with -1 (or less than 1) meaning not found.
 */
#include "http/cookie_text.h"

#include <cmath>
#include <cstdint>

namespace page {
namespace {

constexpr double kFirstDay = -657434.0;        // 1 January 100
constexpr double kLastDay = 2958465.0;         // 31 December 9999
constexpr std::int64_t kDaysFrom1970 = 25569;  // 30 December 1899 to 1 January 1970

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

// Days since 1 January 1970 to the proleptic Gregorian calendar (H. Hinnant's method).
CivilDate CivilFromDays(std::int64_t z) {
  // Moves the count to start at 1 March 0000, so each leap day falls at a year's end. Each
  // 146097-day era is 400 years.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Months are counted from March, so January and February belong to the next year, as the next
  // line adds.
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

Text cookie_date_text(double dateTime) {
  static const char* const kDays[] = {"Sun, ", "Mon, ", "Tue, ", "Wed, ",
                                      "Thu, ", "Fri, ", "Sat, "};
  static const char* const kMonths[] = {"Jan-", "Feb-", "Mar-", "Apr-", "May-", "Jun-",
                                        "Jul-", "Aug-", "Sep-", "Oct-", "Nov-", "Dec-"};
  if (!(dateTime >= kFirstDay)) dateTime = kFirstDay;  // NaN too
  if (dateTime > kLastDay) dateTime = kLastDay;
  // As the system's date values do: the whole part counts days toward zero, the
  // fraction's size is the time of day, even before 1899.
  double whole = std::trunc(dateTime);
  auto days = static_cast<std::int64_t>(whole);
  // Example: kCookieDeletionDateTime gives days 36161 and seconds 3661, so 1:1:1.
  // CivilFromDays(10592) gives 1 Jan 1999, and 36161 % 7 = 6 gives weekday (6+13)%7 = 5, which is
  // Fri.
  auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(dateTime - whole) * 86400.0));
  // A fraction such as 0.9999999 rounds to 86400 seconds, which is carried into days as 0:0:0.
  if (seconds >= 86400) {
    seconds -= 86400;
    ++days;
  }
  CivilDate date = CivilFromDays(days - kDaysFrom1970);
  // Day 0 was a Saturday.
  int weekday = static_cast<int>(((days % 7) + 7 + 6) % 7);  // 0 = Sunday
  return ConcatTexts(kDays[weekday], NumberToText(static_cast<std::int32_t>(date.day)), "-",
                     kMonths[date.month - 1], NumberToText(static_cast<std::int32_t>(date.year)),
                     " ", NumberToText(static_cast<std::int32_t>(seconds / 3600)), ":",
                     NumberToText(static_cast<std::int32_t>(seconds / 60 % 60)), ":",
                     NumberToText(static_cast<std::int32_t>(seconds % 60)), " GMT");
}

Text CookieDomain(const Text& host) {
  if (ToLowerCase(TextLeft(host, 4)) == "www.") return TextRight(host, TextLength(host) - 3);
  return host;
}

Text NamedCookieValue(const Text& cookieText, const Text& name) {
  int c = FindText(cookieText, name, 1, true);
  if (c == -1) return "";
  int nameLength = TextLength(name);
  int d = FindText(cookieText, ";", c, true);
  // Example "a=1; b=2" with name "b": c=6 and no ";" follows, so the right 8-6-1 = 1 byte gives
  // "2". With name "a": c=1 and d=4, so the middle from 3 for 1 byte gives "1".
  if (d < 1) return TextRight(cookieText, TextLength(cookieText) - c - nameLength);
  return TextMiddle(cookieText, c + nameLength + 1, d - c - nameLength - 1);
}

Text FirstCookieName(const Text& cookieText) {
  int b = FindText(cookieText, "=", 1, true);
  // "a=1; b=2" gives b=2, so the result is "a". A text starting with "=" also yields "", through
  // TextLeft of 0.
  return b < 1 ? Text() : TextLeft(cookieText, b - 1);
}

}  // namespace page

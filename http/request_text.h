// The texts of a page request: the browser-like default headers, the form headers of
// a POST, what a request may be sent with, and what an answer's header text says (its
// cookies, status, length and redirect).
#pragma once

#include <cstdint>
#include <vector>

#include "text/text.h"

// The agent name of the page requests and of the update documents' fetches. (The download
// sends a header text of its own, with another agent: see DownloadHeaders.)
extern const char kBrowserUserAgent[];

namespace page {

// Appends the Accept, Referer and Accept-Language defaults, each only when the header
// text lacks it (searched without case). A caller's text must end its lines with CR LF.
Text CompleteHeaders(const Text& headers, const Text& address);

// "Content-Type: application/x-www-form-urlencoded" CR LF.
extern const char kFormHeader[];
// "Content-Length: " + the byte length of the post data + CR LF.
Text LengthHeader(const Text& postData);

// Whether a request may go out at all. The address must be plain http (an "http://" at
// its start, or no scheme), and hostWithPort, the host and port that the request's own
// cut finds in it, must be a host name (letters, digits, "-", "_", ".") with an optional
// port of 1 to 65535: so "https://h/x" (cut as the host "https"), "ftp://h/" or
// "http://user@h/" are refused, not sent to a host they never named. No byte below 0x21
// and no 0x7F may stand in the address, the method or a proxy that is not all spaces:
// they would end the request line or a header and start another.
bool RequestAllowed(const Text& address, const Text& hostWithPort, const Text& method,
                    const Text& proxy);

struct SetCookie {
  Text name;
  Text value;  // with its attributes: "1; path=/; expires=..."
};
// Every line of a raw header text that begins with "Set-Cookie:" (without case), split at
// the first "=" after it. Text that merely holds the marker in another header is no cookie.
std::vector<SetCookie> SetCookiesOf(const Text& headerText);

// The status code of the header text's first line ("HTTP/1.1 302 Found" gives 302), 0
// when it has none.
int StatusOf(const Text& headerText);
// The value of the first header line named name (without case), spaces trimmed; "" when
// absent.
Text HeaderValue(const Text& headerText, const Text& name);
// The body length that the answer announces; -1 when it announces none (or sends its body
// in chunks, where the length does not apply) or the number cannot be read.
std::int64_t AnnouncedLength(const Text& headerText);

// Whether the status asks the client to go elsewhere (301, 302, 303, 307, 308).
bool IsRedirect(int status);
// The absolute address of a redirect's Location, read against the address that was asked
// for: "http://..." stays (its scheme written in lower case), "/x" keeps the site, "x" the
// folder; "" for any other scheme or a location with no host ("//h/x" keeps the scheme).
Text RedirectTarget(const Text& address, const Text& location);
// Whether two absolute "http://" addresses name the same host (without case) and port.
bool SameSite(const Text& a, const Text& b);

}  // namespace page

// The texts of a page request: the browser-like default headers, the form headers of
// a POST and the cookies that a response sets.
#pragma once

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

struct SetCookie {
  Text name;
  Text value;  // with its attributes: "1; path=/; expires=..."
};
// Every "Set-Cookie: " line of a raw header text, split at its first "=".
std::vector<SetCookie> SetCookiesOf(const Text& headerText);

}  // namespace page

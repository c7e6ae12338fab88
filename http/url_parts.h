// Cutting web addresses into site, folder, file name, host, port and path.
// Every function returns a new text and leaves its argument alone.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace page {

// "http://" and the host with its port, without a final "/".
Text url_site(const Text& address);
// The folder of the address, always ending in "/".
Text url_folder(const Text& address);
// The text after the last "/", or "" when the last part has no ".".
Text url_file_name(const Text& address);
// The host in lower case, with or without ":port".
Text url_host(const Text& address, bool withoutPort = false);
// The port; 80 when the address names none.
std::int32_t url_port(const Text& address);
// From the first "/" after the host to the end, or "/".
Text url_path(const Text& address);

// The timed request's own cuts: they find "http://" anywhere in the address, with case.
Text request_host(const Text& address, bool keepPort);
std::int32_t request_port(const Text& address);
Text request_path(const Text& address);

}  // namespace page

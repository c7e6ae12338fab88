// The object's operations that are plain text work, handed to the portable core.
#include "http/cookie_text.h"
#include "http/http_class.h"
#include "http/link_scan.h"
#include "http/percent.h"
#include "http/url_parts.h"

// Fetches the page through page_text, which ignores the unused text it is handed, then scans it
// with the asked-for address as the base for relative links. links is replaced, not appended to,
// and the count returned is its new size.
std::int32_t HTTP类::page_links(const Text& address, ValueArray<LinkRecord>& links,
                                const Text& unused) {
  links = page::ScanLinks(page_text(address, unused), address);
  return links.Count();
}

// These wrappers forward unchanged to the page functions of the same names, so each result and
// edge case is theirs.
Text HTTP类::url_site(const Text& address) {
  return page::url_site(address);
}
Text HTTP类::url_folder(const Text& address) {
  return page::url_folder(address);
}
Text HTTP类::url_file_name(const Text& address) {
  return page::url_file_name(address);
}
Text HTTP类::url_host(const Text& address, bool withoutPort) {
  return page::url_host(address, withoutPort);
}
std::int32_t HTTP类::url_port(const Text& address) {
  return page::url_port(address);
}
Text HTTP类::url_path(const Text& address) {
  return page::url_path(address);
}
Text HTTP类::cookie_date_text(double dateTime) {
  return page::cookie_date_text(dateTime);
}
Text HTTP类::url_encode(const Text& text) {
  return page::url_encode(text);
}
Text HTTP类::url_decode(const Text& text) {
  return page::url_decode(text);
}

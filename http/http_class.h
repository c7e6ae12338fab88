// The HTTP client object. It carries no data: the download's state lives in module
// variables shared by every object, so at most one download runs in the process.
// Errors are results: 1/0 flags, -1, "" or an empty byte array; nothing throws.
#pragma once

#include <cstdint>
#include <memory>

#include "text/text.h"

// Progress callback of a download: total bytes, bytes done, percent, speed in KB/s.
// A nonzero result lets the download go on.
using ProgressRoutine = std::int32_t (*)(std::int32_t total, std::int32_t done,
                                         std::int32_t percent, std::int32_t speed);

// One link of a page: its visible text, its absolute address, its first image's address.
struct LinkRecord {
  Text text;
  Text address;
  Text image;
};

// The operations keep this order.
class HTTP类 {
 public:
  virtual ~HTTP类() = default;

  // Called once when the object is released at exit; does nothing.
  virtual void destroy();
  virtual std::unique_ptr<HTTP类> copy();

  // --- Download side.
  virtual std::int32_t is_online();
  virtual std::int32_t remote_size(const Text& address, std::int32_t attempts = 0);
  // Returns 1 once the worker thread runs; progress, the end and failure are reported
  // to progress on that thread.
  virtual std::int32_t download(ProgressRoutine progress, const Text& address, const Text& target,
                                std::int32_t attempts = 0, std::int32_t resume = 0);
  virtual void stop_download();

  // --- Page side.
  virtual std::int32_t page_links(const Text& address, ValueArray<LinkRecord>& links,
                                  const Text& unused = Text());
  virtual Text url_site(const Text& address);
  virtual Text url_folder(const Text& address);
  virtual Text url_file_name(const Text& address);
  virtual Text page_text(const Text& address, const Text& unused = Text());
  // headers, when given, receives the completed header text; responseHeaders the
  // response's raw headers.
  virtual ByteArray page_request(const Text& address, const Text& method = Text(),
                                 const Text& proxy = Text(), Text* headers = nullptr,
                                 const Text& postData = Text(), Text* responseHeaders = nullptr);
  virtual ByteArray page_request_timed(const Text& address, const Text& method = Text(),
                                       const Text& proxy = Text(), const Text& userName = Text(),
                                       const Text& password = Text(), const Text& headers = Text(),
                                       const Text& postData = Text(), std::int32_t seconds = 0,
                                       Text* responseHeaders = nullptr,
                                       const Text& cookies = Text());
  virtual Text url_host(const Text& address, bool withoutPort = false);
  virtual std::int32_t url_port(const Text& address);
  virtual Text url_path(const Text& address);
  // value, when given, ends holding the value with its attributes.
  virtual std::int32_t set_cookie(const Text& address, const Text& name = Text(),
                                  Text* value = nullptr, double expiry = 0.0);
  virtual Text get_cookies(const Text& address, const Text& name = Text());
  virtual std::int32_t delete_site_cookies(const Text& host);
  virtual void delete_cookie_files(const Text& namePart = Text());
  virtual void clear_cache();
  virtual void delete_folder_files(const Text& folder);
  // pattern may be null; an empty pattern variable is changed to "*.*".
  virtual std::int32_t list_cache_files(Text* pattern, ValueArray<Text>& files);
  virtual void list_files(const Text& folder, const Text& pattern, ValueArray<Text>& files);
  // dateTime: days since 30 December 1899, the fraction being the time of day.
  virtual Text cookie_date_text(double dateTime);
  virtual Text url_encode_utf8(const Text& text);
  virtual Text url_encode(const Text& text);
  virtual Text url_decode_utf8(const Text& text);
  virtual Text url_decode(const Text& text);
};

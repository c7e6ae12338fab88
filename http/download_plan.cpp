/*
 * Holds the download's pure decisions, kept apart from WinINet and the file system. It builds the
 * request headers, including the Range and If-Range lines for a resume. It turns an address or
 * target into a file path and rejects names Windows would misread. It picks and checks a resume
 * validator and parses Content-Range and Content-Length. PlanBody maps a response's status and
 * range onto Append, FromZero, Refetch or Refuse for the caller to act on. It also computes the
 * progress percent and speed in KB per second.
 */
#include "http/download_plan.h"

#include <charconv>
#include <cstdint>

namespace {

// No trailing CRLF, so ResumeHeaders can append its lines with a leading "\r\n". Identity encoding
// asks for the body's bytes as stored, so the byte counts line up with the file's offsets.
constexpr char kHeaders[] =
    "Accept: */*\r\n"
    "Accept-Language: zh-cn\r\n"
    "Accept-Encoding: identity\r\n"
    "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";

// Reads a decimal number at the front of text and drops it from text.
bool TakeNumber(std::string_view& text, std::int64_t& value) {
  // from_chars accepts a leading '-', so a digit is required first; this makes negative numbers
  // fail here.
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

void SkipSpaces(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

std::string_view Trimmed(std::string_view text) {
  SkipSpaces(text);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Lowercases ASCII letters only; GBK bytes are compared exactly.
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// Names that open a device in any folder, also with an extension ("nul.txt").
bool IsDeviceName(std::string_view name) {
  // Only the part before the first dot counts, with its trailing spaces dropped. So "nul.txt",
  // "NUL .log" and "Com1.x" all name devices.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"}) {
    if (SameIgnoringCase(base, device)) return true;
  }
  // COM1 to COM9 and LPT1 to LPT9; a final digit 0 is not a device name.
  if (base.size() == 4 && base[3] >= '1' && base[3] <= '9' &&
      (SameIgnoringCase(base.substr(0, 3), "COM") || SameIgnoringCase(base.substr(0, 3), "LPT"))) {
    return true;
  }
  return false;
}

// An ASCII suffix in UTF-16.
std::wstring Wide(std::string_view ascii) {
  // Widens byte by byte, which holds only for ASCII input.
  return std::wstring(ascii.begin(), ascii.end());
}

}  // namespace

std::wstring PartialPathOf(const std::wstring& target) {
  return target + Wide(kPartialSuffix);
}

std::wstring ValidatorPathOf(const std::wstring& partial) {
  return partial + Wide(kValidatorSuffix);
}

Text DownloadHeaders() {
  // sizeof includes the terminating NUL, which is dropped.
  return Text(kHeaders, sizeof kHeaders - 1);
}

Text ResumeHeaders(std::int64_t offset, const Text& validator) {
  // An offset of 1000 appends "\r\nRange:bytes=1000-", an open range up to the file's end.
  Text headers = ConcatTexts(DownloadHeaders(), "\r\nRange:bytes=", NumberToText(offset), "-");
  if (!validator.empty()) headers = ConcatTexts(headers, "\r\nIf-Range:", validator);
  return headers;
}

Text AddressFileName(const Text& address) {
  std::size_t slash = address.rfind('/');
  return slash == Text::npos ? address : address.substr(slash + 1);
}

bool IsPlainFileName(const Text& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // A GBK lead byte: it and its trail are taken as one character, never as separate ASCII.
    if (c >= 0x81 && c <= 0xFE) {
      // A GBK character: its trail byte may be any of 0x40 to 0xFE but 0x7F.
      const auto trail = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
      // A lead byte in the last position gets trail 0 and is rejected.
      if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
      ++i;
      continue;
    }
    // Rejects control bytes, DEL and the lone bytes 0x80 and 0xFF.
    if (c < 0x20 || c >= 0x7F) return false;
    if (std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  return !IsDeviceName(name);
}

Text ResolveTargetPath(const Text& address, const Text& target, const Text& programDirectory) {
  // A bare name such as "a.zip" goes into the program directory.
  if (!target.empty() && target.find('\\') == Text::npos) {
    return ConcatTexts(programDirectory, "\\", target);
  }
  // A target with a backslash that does not end in one is a full path, used as given.
  if (!target.empty() && target.back() != '\\') return target;
  // The name comes from the address, which the server's side chooses.
  const Text name = AddressFileName(address);
  // An empty result tells the caller there is no usable target.
  if (!IsPlainFileName(name)) return Text();
  return target.empty() ? ConcatTexts(programDirectory, "\\", name) : ConcatTexts(target, name);
}

bool IsUsableValidator(std::string_view validator) {
  // Only printable ASCII is allowed, because the value is placed in a header line; a CR or LF
  // would end that line early.
  if (validator.empty() || validator.size() > kLargestValidatorBytes) return false;
  for (char c : validator) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

Text ChooseValidator(std::string_view etag, std::string_view lastModified) {
  etag = Trimmed(etag);
  // A weak tag (W/"...") cannot ask for a range; an entity tag is always quoted.
  if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"' && IsUsableValidator(etag)) {
    return Text(etag);
  }
  lastModified = Trimmed(lastModified);
  // A Last-Modified value that looks like a tag is not taken as a date.
  if (IsUsableValidator(lastModified) && lastModified.front() != '"' &&
      lastModified.substr(0, 2) != "W/") {
    return Text(lastModified);
  }
  return Text();
}

bool ValidatorContradicts(const Text& remembered, std::string_view etag,
                          std::string_view lastModified) {
  if (remembered.empty()) return false;
  // A remembered value starting with '"' is an entity tag, compared with the current ETag;
  // otherwise it is compared with the current Last-Modified. A header the server left out
  // contradicts nothing.
  std::string_view own = Trimmed(remembered.front() == '"' ? etag : lastModified);
  return !own.empty() && own != remembered;
}

bool IsIdentityEncoding(std::string_view contentEncoding) {
  contentEncoding = Trimmed(contentEncoding);
  // An absent Content-Encoding counts as identity.
  return contentEncoding.empty() || SameIgnoringCase(contentEncoding, "identity");
}

bool ParseContentRange(std::string_view text, ContentRange& range) {
  SkipSpaces(text);
  constexpr std::string_view kUnit = "bytes";
  if (text.size() < kUnit.size()) return false;
  for (std::size_t i = 0; i < kUnit.size(); ++i) {
    // OR-ing 0x20 lowercases ASCII letters, so "BYTES" also matches.
    if ((text[i] | 0x20) != kUnit[i]) return false;
  }
  text.remove_prefix(kUnit.size());
  // Accepts both "bytes 0-99/100" and "bytes=0-99/100".
  if (text.empty() || (text.front() != ' ' && text.front() != '=')) return false;
  text.remove_prefix(1);
  SkipSpaces(text);
  ContentRange got;
  if (!TakeNumber(text, got.first) || !TakeChar(text, '-') || !TakeNumber(text, got.last) ||
      !TakeChar(text, '/')) {
    return false;
  }
  // "*" (unknown length) leaves complete as ContentRange starts it.
  if (!TakeChar(text, '*') && !TakeNumber(text, got.complete)) return false;
  SkipSpaces(text);
  if (!text.empty() || got.last < got.first) return false;
  // The last byte must lie inside the complete length.
  if (got.complete >= 0 && got.last >= got.complete) return false;
  range = got;
  return true;
}

BodyPlan PlanBody(std::int32_t status, std::int64_t resumeOffset, std::string_view contentRange) {
  // A 416 answer to a resume means the offset no longer fits the file, so the download starts over
  // from zero.
  if (status == 416 && resumeOffset > 0) return BodyPlan::Refetch;
  if (status >= 400) return BodyPlan::Refuse;
  // Any other success carries the whole body, which is appended only when nothing is on disk yet.
  if (status != 206) return resumeOffset == 0 ? BodyPlan::Append : BodyPlan::FromZero;
  ContentRange range;
  if (!ParseContentRange(contentRange, range)) return BodyPlan::Refetch;
  // A range that stops before the end would leave a short file behind.
  if (range.complete >= 0 && range.last != range.complete - 1) return BodyPlan::Refetch;
  // With offset 1000, "bytes 1000-4999/5000" appends, while a range starting at 0 empties the file
  // first.
  if (range.first == resumeOffset) return BodyPlan::Append;
  if (range.first == 0) return BodyPlan::FromZero;
  return BodyPlan::Refetch;
}

std::int64_t ParseContentLength(std::string_view text) {
  SkipSpaces(text);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return -1;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Too many digits yields INT64_MAX, so FullFileLength reports TooLarge rather than an unknown
  // length.
  if (error == std::errc::result_out_of_range) return INT64_MAX;
  return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

FileLength FullFileLength(std::int32_t status, std::string_view contentRange,
                          std::int64_t contentLength) {
  std::int64_t full = contentLength;
  if (status == 206) {
    ContentRange range;
    if (!ParseContentRange(contentRange, range)) return {};
    // 0 <= first <= last <= INT64_MAX: last - first cannot overflow, but the range's length
    // (one more) and the end of a file of unknown length (last + 1) can.
    if (contentLength >= 0 &&
        (contentLength == 0 || contentLength - 1 != range.last - range.first)) {
      return {LengthCheck::Disagrees, -1};
    }
    if (range.complete < 0 && range.last >= kLargestFileBytes) return {LengthCheck::TooLarge, -1};
    // When the complete length is unknown, the file is assumed to end after the range's last byte.
    full = range.complete >= 0 ? range.complete : range.last + 1;
  }
  if (full < 0) return {};
  if (full > kLargestFileBytes) return {LengthCheck::TooLarge, -1};
  return {LengthCheck::Usable, static_cast<std::int32_t>(full)};
}

std::int32_t DownloadPercent(std::int64_t done, std::int32_t total) {
  // A total of zero or less counts as done.
  if (total <= 0) return 100;
  return static_cast<std::int32_t>(
      RealToInteger(IntegerDivide(static_cast<double>(done) * 100, static_cast<double>(total))));
}

std::int32_t FailurePercent(std::int64_t done, std::int32_t total) {
  const std::int32_t percent = DownloadPercent(done, total);
  // Capped at 99, so a failed download never shows 100.
  return percent < 99 ? percent : 99;
}

std::int32_t DownloadSpeed(std::int64_t received, std::uint32_t startTick, std::uint32_t nowTick) {
  // Unsigned subtraction stays right across a wrap of the tick count, and zero elapsed time
  // returns 0 instead of dividing by it.
  std::uint32_t elapsed = nowTick - startTick;
  if (elapsed == 0) return 0;
  // 2048000 bytes in 1000 ms is 2048000 bytes per second, and dividing by 1024 gives 2000.
  double perSecond = static_cast<double>(received) / (static_cast<double>(elapsed) / 1000);
  return static_cast<std::int32_t>(RealToInteger(RoundNumber(perSecond / 1024)));
}

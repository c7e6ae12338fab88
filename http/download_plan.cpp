#include "http/download_plan.h"

#include <charconv>
#include <cstdint>

namespace {

constexpr char kHeaders[] =
    "Accept: */*\r\n"
    "Accept-Language: zh-cn\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";

// Reads a decimal number at the front of text and drops it from text.
bool TakeNumber(std::string_view& text, std::int64_t& value) {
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

}  // namespace

Text DownloadHeaders() {
  return Text(kHeaders, sizeof kHeaders - 1);
}

Text ResumeHeaders(std::int64_t offset) {
  return ConcatTexts(DownloadHeaders(), "\r\nRange:bytes=", NumberToText(offset), "-");
}

Text AddressFileName(const Text& address) {
  std::size_t slash = address.rfind('/');
  return slash == Text::npos ? address : address.substr(slash + 1);
}

Text ResolveTargetPath(const Text& address, const Text& target, const Text& programDirectory) {
  if (target.empty()) return ConcatTexts(programDirectory, "\\", AddressFileName(address));
  if (target.find('\\') == Text::npos) return ConcatTexts(programDirectory, "\\", target);
  if (target.back() == '\\') return ConcatTexts(target, AddressFileName(address));
  return target;
}

bool ParseContentRange(std::string_view text, ContentRange& range) {
  SkipSpaces(text);
  constexpr std::string_view kUnit = "bytes";
  if (text.size() < kUnit.size()) return false;
  for (std::size_t i = 0; i < kUnit.size(); ++i) {
    if ((text[i] | 0x20) != kUnit[i]) return false;
  }
  text.remove_prefix(kUnit.size());
  if (text.empty() || (text.front() != ' ' && text.front() != '=')) return false;
  text.remove_prefix(1);
  SkipSpaces(text);
  ContentRange got;
  if (!TakeNumber(text, got.first) || !TakeChar(text, '-') || !TakeNumber(text, got.last) ||
      !TakeChar(text, '/')) {
    return false;
  }
  if (!TakeChar(text, '*') && !TakeNumber(text, got.complete)) return false;
  SkipSpaces(text);
  if (!text.empty() || got.last < got.first) return false;
  if (got.complete >= 0 && got.last >= got.complete) return false;
  range = got;
  return true;
}

BodyPlan PlanBody(std::int32_t status, std::int64_t resumeOffset, std::string_view contentRange) {
  if (status == 416 && resumeOffset > 0) return BodyPlan::Refetch;
  if (status >= 400) return BodyPlan::Refuse;
  if (status != 206) return resumeOffset == 0 ? BodyPlan::Append : BodyPlan::FromZero;
  ContentRange range;
  if (!ParseContentRange(contentRange, range)) return BodyPlan::Refetch;
  // A range that stops before the end would leave a short file behind.
  if (range.complete >= 0 && range.last != range.complete - 1) return BodyPlan::Refetch;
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
  if (error == std::errc::result_out_of_range) return INT64_MAX;
  return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

FileLength FullFileLength(std::int32_t status, std::string_view contentRange,
                          std::int64_t contentLength) {
  std::int64_t full = contentLength;
  if (status == 206) {
    ContentRange range;
    if (!ParseContentRange(contentRange, range)) return {};
    if (contentLength >= 0 && contentLength != range.last - range.first + 1) {
      return {LengthCheck::Disagrees, -1};
    }
    full = range.complete >= 0 ? range.complete : range.last + 1;
  }
  if (full < 0) return {};
  if (full > kLargestFileBytes) return {LengthCheck::TooLarge, -1};
  return {LengthCheck::Usable, static_cast<std::int32_t>(full)};
}

std::int32_t DownloadPercent(std::int64_t done, std::int32_t total) {
  if (total <= 0) return 100;
  return static_cast<std::int32_t>(
      RealToInteger(IntegerDivide(static_cast<double>(done) * 100, static_cast<double>(total))));
}

std::int32_t DownloadSpeed(std::int64_t received, std::uint32_t startTick, std::uint32_t nowTick) {
  std::uint32_t elapsed = nowTick - startTick;
  if (elapsed == 0) return 0;
  double perSecond = static_cast<double>(received) / (static_cast<double>(elapsed) / 1000);
  return static_cast<std::int32_t>(RealToInteger(RoundNumber(perSecond / 1024)));
}

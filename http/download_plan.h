// The download's decisions that need no network: the request headers, where the file
// goes, what to do with an answer, and the figures of a progress report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/text.h"

constexpr std::int32_t kDownloadChunkBytes = 16384;
// The worker's one buffer: reads fill it slice by slice, writes empty it.
constexpr std::size_t kDownloadWriteBytes = 16 * kDownloadChunkBytes;
constexpr std::int32_t kDefaultAttempts = 5;
// INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE
constexpr std::uint32_t kDownloadOpenFlags = 0x84000100;
// HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, for remote_size. The download reads
// the header as text instead: the number form is 32-bit and wraps at 4 GiB.
constexpr std::uint32_t kContentLengthQuery = 0x20000005;
// Lengths, offsets and report figures are 32-bit signed: a file must stay below 2 GiB.
constexpr std::int64_t kLargestFileBytes = 2147483647;

// The fixed request headers (156 bytes, no CR LF after the last line).
Text DownloadHeaders();
// The fixed headers followed by the line Range:bytes=<offset>-.
Text ResumeHeaders(std::int64_t offset);

// The text after the address's last "/", or the whole address when it has none.
Text AddressFileName(const Text& address);
// The path a download writes: an empty target or a bare name go into programDirectory,
// a target ending in "\" gets the address's file name, any other target stays as given.
Text ResolveTargetPath(const Text& address, const Text& target, const Text& programDirectory);

// A Content-Range value "bytes first-last/complete"; complete is -1 for "*".
struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t complete = -1;
};
// False unless the text is a well-formed byte range with first <= last < complete.
bool ParseContentRange(std::string_view text, ContentRange& range);

enum class BodyPlan {
  Append,    // the body continues the partial file at the resume offset
  FromZero,  // the body is the whole file: empty the partial file first
  Refetch,   // the body is some other part: empty the partial file and ask again without a range
  Refuse,    // an error answer: write nothing, the start fails
};
// A 416 to a range request means the server cannot continue from the bytes on disk
// (often because they are already the whole file): start again from zero.
// status is the answer's status code (0 when unknown); contentRange its Content-Range.
BodyPlan PlanBody(std::int32_t status, std::int64_t resumeOffset, std::string_view contentRange);

// A Content-Length value: its number, -1 when it is no decimal number, and
// INT64_MAX for one too long to hold (which no file fits).
std::int64_t ParseContentLength(std::string_view text);

enum class LengthCheck {
  Usable,     // full holds the length of the whole file
  Missing,    // nothing says how long the file is: ask again
  Disagrees,  // Content-Length and Content-Range tell different lengths: ask again
  TooLarge,   // the file is kLargestFileBytes or longer: the download cannot hold it
};
struct FileLength {
  LengthCheck check = LengthCheck::Missing;
  std::int32_t full = -1;
};
// The length of the whole file from an answer that PlanBody lets write (Append or
// FromZero). A 206 tells it in its Content-Range; its Content-Length, when there is one,
// must then be the length of that range. Any other answer tells it in its Content-Length
// (contentLength, -1 when absent).
FileLength FullFileLength(std::int32_t status, std::string_view contentRange,
                          std::int64_t contentLength);

// The whole percent of done in total, truncated. Nothing is left of an empty total, so
// its percent is 100.
std::int32_t DownloadPercent(std::int64_t done, std::int32_t total);
// Kilobytes per second, rounded, over the ticks between start and now (the tick counter
// may wrap between them); 0 when no millisecond has passed.
std::int32_t DownloadSpeed(std::int64_t received, std::uint32_t startTick, std::uint32_t nowTick);

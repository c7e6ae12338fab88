// The download's decisions that need no network: the request headers, where the file
// goes, what to do with an answer, and the figures of a progress report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// The download's own files beside its target: the partial file, the target's path with
// kPartialSuffix, which holds the body until it is whole, and the validator file, the partial
// file's path with kValidatorSuffix, which remembers whose body that is (for If-Range). These
// are the only spellings of the two names.
constexpr char kPartialSuffix[] = ".tmp";
constexpr char kValidatorSuffix[] = ".validator";
// The paths in UTF-16, as the file calls take them.
std::wstring PartialPathOf(const std::wstring& target);
std::wstring ValidatorPathOf(const std::wstring& partial);

// The fixed request headers (151 bytes, no CR LF after the last line). They ask for the
// file as it is stored (Accept-Encoding: identity): a compressed body is not the file, and
// its length and ranges would count compressed bytes.
Text DownloadHeaders();
// The fixed headers followed by the line Range:bytes=<offset>-, and, when validator is not
// empty, the line If-Range:<validator>, so that a server whose file has changed since the
// partial file was begun sends the whole new file instead of its tail.
Text ResumeHeaders(std::int64_t offset, const Text& validator = Text());

// The text after the address's last "/", or the whole address when it has none.
Text AddressFileName(const Text& address);
// True for a name that stays in the folder it is put in: not empty, no path parts (no
// "\", "/" or ":", so no drive or stream), no "." or "..", no byte Windows refuses in a
// name, no trailing "." or space, and no device name (CON, NUL, COM1, ... with or without
// an extension). GBK-aware: a double-byte character's trail byte is no separator.
bool IsPlainFileName(const Text& name);
// The path a download writes: an empty target or a bare name go into programDirectory,
// a target ending in "\" gets the address's file name, any other target stays as given.
// "" when the name would come from the address and is no plain file name.
Text ResolveTargetPath(const Text& address, const Text& target, const Text& programDirectory);

// The validator that a resume sends in If-Range: the answer's ETag when it is a strong one,
// else its Last-Modified date; "" when it has neither, or when the value is not a plain
// one-line text of printable ASCII (at most kLargestValidatorBytes).
constexpr std::size_t kLargestValidatorBytes = 200;
Text ChooseValidator(std::string_view etag, std::string_view lastModified);
// True when a value read back from the validator file can be sent as it is.
bool IsUsableValidator(std::string_view validator);
// A 206 to a request with If-Range whose own validator of the remembered kind differs from
// the remembered one: a server that ignored If-Range sent the tail of another file.
bool ValidatorContradicts(const Text& remembered, std::string_view etag,
                          std::string_view lastModified);

// True when a Content-Encoding value leaves the body as stored: none, or "identity".
bool IsIdentityEncoding(std::string_view contentEncoding);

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
// The percent of a failure report: as DownloadPercent, but never 100, which a caller takes
// for the file in place.
std::int32_t FailurePercent(std::int64_t done, std::int32_t total);
// Kilobytes per second, rounded, over the ticks between start and now (the tick counter
// may wrap between them); 0 when no millisecond has passed.
std::int32_t DownloadSpeed(std::int64_t received, std::uint32_t startTick, std::uint32_t nowTick);

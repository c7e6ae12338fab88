#include "http/download_win.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "http/download_plan.h"
#include "http/late_wininet_win.h"
#include "text/win/win.h"
#include "text/win/worker.h"

RunningFile DownloadFile;
Text TargetPath;
std::int32_t LastPercent = 0;

namespace {

// One download, from its start in StartDownload to the end of its worker.
//
// Its WinINet handles run in asynchronous mode so that a stop reaches a worker that waits
// for data: the worker waits for either the read or its stop event. Closing a handle does
// not end a waiting read under Wine, and WinINet fixes a socket's receive time-out when the
// request is sent (a read that times out also drops the connection), so neither can serve
// as the stop. A read given up by a stop still completes later on a thread of WinINet's,
// into this record's buffer: WinINet therefore holds its own reference to the record,
// which the closing of the Internet handle (the last of the download's handles to go)
// gives back.
struct DownloadRun {
  // Owned by whoever runs the download (StartDownload, then the worker), closed by it alone.
  UniqueHandle file;                   // the partial file
  HINTERNET internet = nullptr;        // the Internet handle; its value stays for the callback
  wininet::InternetHandle connection;  // to the address's server
  wininet::InternetHandle url;         // the request whose response is read
  std::int32_t totalLength = -1;       // the length of the whole file
  std::int64_t offset = 0;             // bytes of the file on disk before this body
  ProgressRoutine progress = nullptr;
  std::wstring partialPath;  // UTF-16: the folder may hold characters outside GBK
  std::wstring targetPath;

  // The stop: the flag is looked at before every read, the event ends a waiting one.
  std::atomic<bool> stopRequested{false};
  UniqueHandle stopEvent{CreateEventW(nullptr, TRUE, FALSE, nullptr)};

  // The outcome of the one call WinINet completes later, written by its callback.
  UniqueHandle completed{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  DWORD_PTR result = 0;
  DWORD bytesRead = 0;  // a read's count, also when WinINet completes it later
  // The worker's one buffer: reads fill it slice by slice, writes empty it.
  ByteArray buffer;

  // WinINet's reference, released when the Internet handle closes.
  std::shared_ptr<DownloadRun> keptForWinInet;
};

// The running download, for stop_download. Only ever replaced while the running mark is
// held, and cleared before the mark is.
Lock CurrentRunLock;
std::shared_ptr<DownloadRun> CurrentRun;

// The thread of the latest worker, for the end of the program to wait for. Replaced when
// the next worker starts (the one before has then cleared the running mark, at most its
// last report is left).
Lock LastWorkerLock;
UniqueHandle LastWorker;
DWORD LastWorkerId = 0;

void SetCurrentRun(std::shared_ptr<DownloadRun> run) {
  LockHold hold(CurrentRunLock);
  CurrentRun = std::move(run);
}

std::shared_ptr<DownloadRun> GetCurrentRun() {
  LockHold hold(CurrentRunLock);
  return CurrentRun;
}

// Only the download running now: a stop never reaches one started after it was asked.
// The worker makes the failure report and closes everything itself; the partial file
// stays for a later resume.
void StopRunningDownload() {
  std::shared_ptr<DownloadRun> run = GetCurrentRun();
  if (!run) return;
  run->stopRequested.store(true);
  SetEvent(run->stopEvent.Get());
}

void CALLBACK OnDownloadStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
  auto* run = reinterpret_cast<DownloadRun*>(context);
  if (run == nullptr || info == nullptr) return;
  if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
    run->result = static_cast<const INTERNET_ASYNC_RESULT*>(info)->dwResult;
    SetEvent(run->completed.Get());
  } else if (status == INTERNET_STATUS_HANDLE_CLOSING &&
             *static_cast<const HINTERNET*>(info) == run->internet) {
    // WinINet is done with every handle of the download: the record may go.
    std::shared_ptr<DownloadRun> last = std::move(run->keptForWinInet);
  }
}

// A new Internet handle with a fresh agent name; the connection flags choose the access.
HINTERNET OpenInternet(DWORD flags) {
  DWORD connection = 0;
  wininet::InternetGetConnectedState(&connection, 0);
  DWORD access = (connection & INTERNET_CONNECTION_PROXY)
                     ? INTERNET_OPEN_TYPE_PRECONFIG
                     : INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY;
  Text agent = ConcatTexts("Agent", NumberToText(static_cast<std::int32_t>(GetTickCount())));
  return wininet::InternetOpenA(agent, access, nullptr, nullptr, flags);
}

HINTERNET OpenAddress(HINTERNET internet, const Text& address, const Text& headers,
                      DWORD_PTR context) {
  return wininet::InternetOpenUrlA(internet, address, headers, static_cast<DWORD>(headers.size()),
                                   kDownloadOpenFlags, context);
}

// Where a download's requests go.
struct Address {
  Text host;
  INTERNET_PORT port = 0;
  Text userName;  // "" for none
  Text password;
  Text object;  // path and query
  bool secure = false;
};

bool CrackAddress(const Text& address, Address& where) {
  // No part is longer than the whole address.
  const DWORD room = static_cast<DWORD>(address.size()) + 1;
  std::vector<char> host(room), userName(room), password(room), path(room), extra(room);
  URL_COMPONENTSA parts = {};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host.data();
  parts.dwHostNameLength = room;
  parts.lpszUserName = userName.data();
  parts.dwUserNameLength = room;
  parts.lpszPassword = password.data();
  parts.dwPasswordLength = room;
  parts.lpszUrlPath = path.data();
  parts.dwUrlPathLength = room;
  parts.lpszExtraInfo = extra.data();
  parts.dwExtraInfoLength = room;
  if (!wininet::InternetCrackUrlA(address, 0, &parts)) return false;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return false;
  where.host = Text(host.data(), parts.dwHostNameLength);
  where.port = parts.nPort;
  where.userName = Text(userName.data(), parts.dwUserNameLength);
  where.password = Text(password.data(), parts.dwPasswordLength);
  where.object = ConcatTexts(Text(path.data(), parts.dwUrlPathLength),
                             Text(extra.data(), parts.dwExtraInfoLength));
  if (where.object.empty()) where.object = "/";
  where.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return !where.host.empty();
}

// After a WinINet call that failed: waits for it to complete later, or for a stop. True
// when the call was pending and then succeeded. The start (serveMessages) runs on the
// caller's thread, whose windows stay alive meanwhile; the end of the program seen there
// ends the start as a stop does, and the end request stays for the caller's message loop.
bool AwaitCompletion(DownloadRun& run, bool serveMessages = false) {
  if (GetLastError() != ERROR_IO_PENDING) return false;
  HANDLE waits[] = {run.completed.Get(), run.stopEvent.Get()};
  if (!serveMessages) {
    return WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 && run.result != 0;
  }
  DWORD woke = 0;
  switch (WaitServingMessages(waits, 2, Deadline::Never(), kWakeAllMessages, &woke)) {
    case WaitOutcome::kSignaled:
      return woke == 0 && run.result != 0;
    case WaitOutcome::kQuit:
      run.stopRequested.store(true);
      SetEvent(run.stopEvent.Get());
      return false;
    default:
      return false;
  }
}

// Sends one request of the download and waits for WinINet's answer or a stop; null on
// failure or stop. A server that never answers holds the download's start until then.
// (Opening the address in one call, InternetOpenUrlA, would keep two of WinINet's threads
// busy in asynchronous mode instead of one: about a mebibyte more under Wine.)
HINTERNET SendDownloadRequest(DownloadRun& run, const Address& where, const Text& headers) {
  wininet::InternetHandle request(wininet::HttpOpenRequestA(
      run.connection.Get(), "GET", where.object, "HTTP/1.1", nullptr, nullptr,
      kDownloadOpenFlags | (where.secure ? INTERNET_FLAG_SECURE : 0),
      reinterpret_cast<DWORD_PTR>(&run)));
  if (!request.Get()) return nullptr;
  if (!wininet::HttpSendRequestA(request.Get(), headers, static_cast<DWORD>(headers.size()),
                                 nullptr, 0) &&
      !AwaitCompletion(run, true)) {
    return nullptr;
  }
  return request.Release();
}

// A header's value; "" when it is absent or longer than any value the download takes.
Text HeaderText(HINTERNET url, DWORD query) {
  char value[kLargestValidatorBytes + 56] = {};
  DWORD valueBytes = sizeof value - 1;
  DWORD index = 0;
  if (!wininet::HttpQueryInfoA(url, query, value, &valueBytes, &index)) return Text();
  return Text(value, valueBytes);
}

// The announced Content-Length, -1 when there is none (see ParseContentLength).
std::int64_t ContentLength(HINTERNET url) {
  return ParseContentLength(HeaderText(url, HTTP_QUERY_CONTENT_LENGTH));
}

// The answer's status code, 0 when it has none (not HTTP).
std::int32_t StatusCode(HINTERNET url) {
  DWORD status = 0;
  DWORD statusBytes = sizeof status;
  DWORD index = 0;
  if (!wininet::HttpQueryInfoA(url, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                               &statusBytes, &index)) {
    return 0;
  }
  // Three digits at most: a larger number is no status, and must not wrap into one.
  return status > 999 ? 999 : static_cast<std::int32_t>(status);
}

// The validator file (ValidatorPathOf the partial file) holds the validator of the answer
// whose body the partial file holds, for the If-Range of a resume.
Text ReadValidator(const std::wstring& path) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  char bytes[kLargestValidatorBytes + 1];
  DWORD got = 0;
  if (!file || !ReadFile(file.Get(), bytes, sizeof bytes, &got, nullptr)) return Text();
  Text validator(bytes, got);
  return IsUsableValidator(validator) ? validator : Text();
}

// Remembers validator ("" forgets). A validator that cannot be written is forgotten: the
// next resume then goes on as without one.
void RememberValidator(const std::wstring& path, const Text& validator) {
  if (validator.empty()) {
    DeleteFileW(path.c_str());
    return;
  }
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD wrote = 0;
  if (!file ||
      !WriteFile(file.Get(), validator.data(), static_cast<DWORD>(validator.size()), &wrote,
                 nullptr) ||
      wrote != validator.size()) {
    file.Reset();
    DeleteFileW(path.c_str());
  }
}

bool EmptyFile(HANDLE file) {
  LARGE_INTEGER zero = {};
  return SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

// Closes what the download holds and clears the running mark: the download is idle again.
void EndDownload(DownloadRun& run) {
  run.file.Reset();
  run.url.Reset();
  run.connection.Reset();
  // Its closing (now, or once WinINet has finished a read given up by a stop) releases
  // WinINet's reference to the record.
  if (run.internet) wininet::InternetCloseHandle(run.internet);
  {
    LockHold hold(CurrentRunLock);
    if (CurrentRun.get() == &run) CurrentRun.reset();
  }
  DownloadFile.running.store(false);
}

std::int32_t FailStart(DownloadRun& run) {
  EndDownload(run);
  return 0;
}

// Appends bytes to the partial file; false when a write fails.
bool AppendToPartialFile(HANDLE file, const std::uint8_t* bytes, DWORD byteCount) {
  while (byteCount > 0) {
    DWORD wrote = 0;
    if (!WriteFile(file, bytes, byteCount, &wrote, nullptr) || wrote == 0) return false;
    bytes += wrote;
    byteCount -= wrote;
  }
  return true;
}

std::int32_t Report(const DownloadRun& run, std::int32_t total, std::int32_t done,
                    std::int32_t percent, std::int32_t speed) {
  return run.progress ? run.progress(total, done, percent, speed) : 1;
}

// Reads up to one chunk into `into`; false on failure. A read that has to wait for data
// ends at a stop.
bool ReadChunk(DownloadRun& run, std::uint8_t* into, DWORD& got) {
  run.bytesRead = 0;
  if (!wininet::InternetReadFile(run.url.Get(), into, kDownloadChunkBytes, &run.bytesRead) &&
      !AwaitCompletion(run)) {
    return false;
  }
  got = run.bytesRead;
  return true;
}

void RunDownload(DownloadRun& run) {
  // Each read takes 16384 bytes into the next slice of the buffer, which is written out
  // when it is full and before every report, so a report always counts bytes on disk.
  // One write per 16 reads: under Wine each WriteFile costs as much as copying its data.
  run.buffer.resize(kDownloadWriteBytes);
  std::uint8_t* const buffer = run.buffer.data();
  std::size_t pending = 0;
  std::int64_t received = 0;  // bytes this worker has read
  std::int64_t written = 0;   // of those, the ones in the partial file
  const std::int64_t total = run.totalLength;
  const std::uint32_t start = GetTickCount();
  // Never above total (the read that would pass it fails the download), so it fits.
  auto done = [&] { return static_cast<std::int32_t>(run.offset + written); };
  auto speed = [&] { return DownloadSpeed(received, start, GetTickCount()); };
  auto flush = [&] {
    bool ok =
        pending == 0 || AppendToPartialFile(run.file.Get(), buffer, static_cast<DWORD>(pending));
    if (ok) written += static_cast<std::int64_t>(pending);
    pending = 0;
    return ok;
  };
  auto fail = [&] {
    flush();
    Report(run, 0, done(), FailurePercent(done(), run.totalLength), speed());
    EndDownload(run);
  };

  for (;;) {
    DWORD got = 0;
    if (run.stopRequested.load() || !ReadChunk(run, buffer + pending, got)) return fail();
    if (got == 0) break;
    // More bytes than the file has: the answer is not the file it announced.
    if (run.offset + received + got > total) return fail();
    pending += got;
    received += got;
    std::int32_t percent = DownloadPercent(run.offset + received, run.totalLength);
    if ((percent != LastPercent || pending + kDownloadChunkBytes > run.buffer.size()) && !flush()) {
      return fail();
    }
    if (percent != LastPercent) {
      LastPercent = percent;
      // 100 percent is reported once, with the completion.
      if (percent != 100) {
        if (Report(run, run.totalLength, done(), percent, speed()) == 0) return EndDownload(run);
        // Only the routine, which runs on this thread, can give it windows or messages;
        // looking for them after every read would cost 40 us a read under Wine.
        DispatchWaitingMessages();
      }
    }
  }
  // The end of the body. A connection cut before the full length also reads as the end:
  // keep the partial file for a resume instead of putting a short file in place.
  if (!flush() || run.offset + written != total) return fail();

  // The running mark stays set until the target is in place, so that no new download can
  // empty the partial file meanwhile. Moving the partial file over the target ends as
  // copying and deleting it would, without writing the whole file a second time (a copy
  // falls back only across volumes).
  run.file.Reset();
  run.url.Reset();
  // An antivirus program may hold the new file for a moment: tried again for a few seconds.
  bool placed = RetryWhileFileBusy([&] {
    return MoveFileExW(run.partialPath.c_str(), run.targetPath.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != FALSE;
  });
  if (placed) DeleteFileW(ValidatorPathOf(run.partialPath).c_str());
  EndDownload(run);
  if (placed) {
    Report(run, run.totalLength, done(), 100, speed());
  } else {
    // The target is locked, read-only or a folder: the whole file stays as the partial file.
    Report(run, 0, done(), FailurePercent(done(), run.totalLength), speed());
  }
}

// The start, step by step: prepare the run, open the partial file, choose the answer whose
// body is written, start the worker. A step that fails leaves the run for FailStart.

// Opens the run's Internet handle in asynchronous mode with its status callback, and names
// the files it writes.
bool PrepareDownload(const std::shared_ptr<DownloadRun>& run, const DownloadRequest& request) {
  run->internet = OpenInternet(INTERNET_FLAG_ASYNC);
  if (!run->internet) return false;
  SetCurrentRun(run);
  // Every handle opened from the Internet handle reports to the callback; the Internet
  // handle's own closing comes after theirs.
  run->keptForWinInet = run;
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(run.get());
  if (wininet::InternetSetStatusCallbackA(run->internet, OnDownloadStatus) ==
          INTERNET_INVALID_STATUS_CALLBACK ||
      !wininet::InternetSetOptionA(run->internet, INTERNET_OPTION_CONTEXT_VALUE, &context,
                                   sizeof context)) {
    run->keptForWinInet.reset();
    return false;
  }
  if (request.targetWide.empty()) {
    Text resolved = ResolveTargetPath(request.address, request.target, ProgramDirectory());
    // The address names no file that stays in the folder: nothing is written anywhere.
    if (resolved.empty()) return false;
    TargetPath = resolved;
    run->targetPath = WideFromText(resolved);
  } else {
    TargetPath = TextFromWide(request.targetWide);
    run->targetPath = request.targetWide;
  }
  run->partialPath = PartialPathOf(run->targetPath);
  return true;
}

// What the partial file holds once it is open, and what the first request asks for.
struct PartialStart {
  std::int64_t onDisk = 0;  // bytes in the partial file
  std::int64_t asked = 0;   // where the body asked for begins
  Text remembered;          // the validator of the answer whose body is on disk
  Text headers;
};

// The partial file is shared with no other opener while the download runs. It is never
// truncated as it opens: Linux's ext4 writes a file truncated since its opening out to disk
// when it closes, and the download's end would wait that long (40 ms for 256 MiB). A fresh
// download starts from a new file instead.
bool OpenPartialFile(DownloadRun& run, bool resume, PartialStart& start) {
  const std::wstring validatorPath = ValidatorPathOf(run.partialPath);
  if (!resume) {
    DeleteFileW(run.partialPath.c_str());
    RememberValidator(validatorPath, Text());
  }
  run.file.Reset(CreateFileW(run.partialPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size = {};
  if (!run.file || !GetFileSizeEx(run.file.Get(), &size)) return false;
  start.headers = DownloadHeaders();
  // An old partial file that could not be deleted is emptied instead.
  if (!resume) return size.QuadPart == 0 || EmptyFile(run.file.Get());
  LARGE_INTEGER zero = {};
  if (size.QuadPart > kLargestFileBytes ||
      !SetFilePointerEx(run.file.Get(), zero, nullptr, FILE_END)) {
    return false;
  }
  start.onDisk = start.asked = size.QuadPart;
  // The validator of the answer whose body is on disk: a server whose file has changed
  // since answers If-Range with the whole new file.
  if (start.onDisk > 0) start.remembered = ReadValidator(validatorPath);
  start.headers = ResumeHeaders(start.asked, start.remembered);
  return true;
}

enum class AnswerChoice {
  kTaken,     // run.url holds an answer with a usable length, the partial file is ready for it
  kNone,      // no request went through, or no answer can be written
  kTooLarge,  // the file is longer than any 32-bit figure counts
};

// Asks the server, up to request.attempts times, until an answer's body can be written after
// the bytes on disk (or in their place). The bytes on disk stay as they are until then.
AnswerChoice ChooseAnswer(DownloadRun& run, const DownloadRequest& request, PartialStart& start) {
  Address where;
  if (!CrackAddress(request.address, where)) return AnswerChoice::kNone;
  run.connection.Reset(
      wininet::InternetConnectA(run.internet, where.host, where.port,
                                where.userName.empty() ? nullptr : where.userName.c_str(),
                                where.password.empty() ? nullptr : where.password.c_str(),
                                INTERNET_SERVICE_HTTP, 0, reinterpret_cast<DWORD_PTR>(&run)));
  if (!run.connection) return AnswerChoice::kNone;
  const std::int32_t attempts = request.attempts < 1 ? kDefaultAttempts : request.attempts;
  for (std::int32_t attempt = 1; attempt <= attempts; ++attempt) {
    wininet::InternetHandle url(SendDownloadRequest(run, where, start.headers));
    if (!url.Get()) return AnswerChoice::kNone;
    std::int32_t status = StatusCode(url.Get());
    Text range = status == 206 ? HeaderText(url.Get(), HTTP_QUERY_CONTENT_RANGE) : Text();
    BodyPlan plan = PlanBody(status, start.asked, range);
    if (plan == BodyPlan::Refuse) return AnswerChoice::kNone;
    const Text etag = HeaderText(url.Get(), HTTP_QUERY_ETAG);
    const Text lastModified = HeaderText(url.Get(), HTTP_QUERY_LAST_MODIFIED);
    // The tail of a file other than the one on disk, from a server that ignored If-Range.
    if (plan == BodyPlan::Append && start.asked > 0 && status == 206 &&
        ValidatorContradicts(start.remembered, etag, lastModified)) {
      plan = BodyPlan::Refetch;
    }
    if (plan == BodyPlan::Refetch) {
      // Some other part of the file: ask for all of it.
      start.asked = 0;
      start.headers = DownloadHeaders();
      continue;
    }
    // An encoded body is not the file, whatever the request asked for: a failed attempt.
    if (!IsIdentityEncoding(HeaderText(url.Get(), HTTP_QUERY_CONTENT_ENCODING))) continue;
    FileLength length = FullFileLength(status, range, ContentLength(url.Get()));
    if (length.check == LengthCheck::TooLarge) return AnswerChoice::kTooLarge;
    if (length.check != LengthCheck::Usable) continue;
    // Not the file the caller was promised: nothing of it is written.
    if (request.length >= 0 && length.full != request.length) return AnswerChoice::kNone;
    const std::int64_t bodyStart = plan == BodyPlan::Append ? start.asked : 0;
    // Bytes of another part of the file must never stay before the body.
    if (bodyStart != start.onDisk && !EmptyFile(run.file.Get())) return AnswerChoice::kNone;
    run.offset = bodyStart;
    run.totalLength = length.full;
    run.url = std::move(url);
    RememberValidator(ValidatorPathOf(run.partialPath), ChooseValidator(etag, lastModified));
    return AnswerChoice::kTaken;
  }
  return AnswerChoice::kNone;
}

// Only the end of the program waits for the worker (StopDownloadForExit).
bool StartDownloadWorker(const std::shared_ptr<DownloadRun>& run) {
  DWORD workerId = 0;
  UniqueHandle worker = StartWorker([run] { RunDownload(*run); }, &workerId);
  if (!worker) return false;
  LockHold hold(LastWorkerLock);
  LastWorker = std::move(worker);
  LastWorkerId = workerId;
  return true;
}

}  // namespace

std::int32_t HTTP类::is_online() {
  DWORD flags = 0;
  return wininet::InternetGetConnectedState(&flags, 0) == 1 ? 1 : 0;
}

std::int32_t HTTP类::remote_size(const Text& address, std::int32_t attempts) {
  wininet::InternetHandle internet(OpenInternet(0));
  if (!internet.Get()) return -1;
  const Text headers = DownloadHeaders();
  std::int32_t length = -1;
  for (std::int32_t attempt = 1; attempt <= (attempts < 1 ? kDefaultAttempts : attempts);
       ++attempt) {
    wininet::InternetHandle url(OpenAddress(internet.Get(), address, headers, 0));
    if (!url.Get()) return -1;
    // The length of an error page is not the length of the file asked for.
    if (StatusCode(url.Get()) >= 400) return -1;
    // Nor is the length of an encoded body: an attempt without a usable length.
    if (!IsIdentityEncoding(HeaderText(url.Get(), HTTP_QUERY_CONTENT_ENCODING))) continue;
    FileLength announced = FullFileLength(200, Text(), ContentLength(url.Get()));
    // A length that no 32-bit figure holds cannot be given.
    if (announced.check == LengthCheck::TooLarge) return -1;
    length = announced.full;
    if (length != -1) break;
  }
  return length;
}

std::int32_t StartDownload(const DownloadRequest& request) {
  if (DownloadFile.running.exchange(true)) return 0;
  auto run = std::make_shared<DownloadRun>();
  PartialStart start;
  if (!run->stopEvent || !run->completed || !PrepareDownload(run, request) ||
      !OpenPartialFile(*run, request.resume, start)) {
    return FailStart(*run);
  }
  switch (ChooseAnswer(*run, request, start)) {
    case AnswerChoice::kTaken:
      break;
    case AnswerChoice::kNone:
      return FailStart(*run);
    case AnswerChoice::kTooLarge:
      // No 32-bit figure counts this file: a failed start that is also reported as a
      // failure, so that a caller waiting for the download's end hears of it. The partial
      // file stays.
      FailStart(*run);
      if (request.progress) request.progress(0, static_cast<std::int32_t>(start.onDisk), 0, 0);
      return 0;
  }
  run->progress = request.progress;
  // A stop asked for while the download was starting ends it before it begins.
  if (run->stopRequested.load() || !StartDownloadWorker(run)) return FailStart(*run);
  return 1;
}

std::int32_t HTTP类::download(ProgressRoutine progress, const Text& address, const Text& target,
                              std::int32_t attempts, std::int32_t resume) {
  DownloadRequest request;
  request.progress = progress;
  request.address = address;
  request.target = target;
  request.attempts = attempts;
  request.resume = resume != 0;
  return StartDownload(request);
}

bool StopDownloadForExit(DWORD milliseconds) {
  StopRunningDownload();
  HANDLE worker = nullptr;
  {
    LockHold hold(LastWorkerLock);
    // The worker itself may end the program (from its progress routine): it cannot wait
    // for itself.
    if (!LastWorker || LastWorkerId == GetCurrentThreadId()) return true;
    if (!DuplicateHandle(GetCurrentProcess(), LastWorker.Get(), GetCurrentProcess(), &worker,
                         SYNCHRONIZE, FALSE, 0)) {
      return false;
    }
  }
  UniqueHandle owned(worker);
  // The worker's last report may send a message to a window of this thread (the update
  // flow's progress display): such messages are served meanwhile, nothing else is.
  return WaitServingMessages(owned.Get(), Deadline::In(milliseconds), kWakeSentOnly) ==
         WaitOutcome::kSignaled;
}

void ReleaseDownloadTargetPath() {
  if (!DownloadFile.running.load()) Text().swap(TargetPath);
}

void HTTP类::stop_download() {
  StopRunningDownload();
}

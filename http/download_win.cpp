#include "http/download_win.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "http/download_plan.h"
#include "http/late_wininet_win.h"
#include "text/win/win.h"

RunningFile DownloadFile;
Text TargetPath;
std::int32_t LastPercent = 0;

namespace {

// One download, from its start in download() to the end of its worker.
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
  // Owned by whoever runs the download (download(), then the worker), closed by it alone.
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
std::mutex CurrentRunLock;
std::shared_ptr<DownloadRun> CurrentRun;

// The thread of the latest worker, for the end of the program to wait for. Replaced when
// the next worker starts (the one before has then cleared the running mark, at most its
// last report is left).
std::mutex LastWorkerLock;
UniqueHandle LastWorker;
DWORD LastWorkerId = 0;

// What the next download() was told to expect (ExpectNextDownload).
struct DownloadExpectation {
  std::wstring target;
  std::int64_t length = -1;
};
std::mutex NextExpectationLock;
DownloadExpectation NextExpectation;

void SetCurrentRun(std::shared_ptr<DownloadRun> run) {
  std::lock_guard<std::mutex> guard(CurrentRunLock);
  CurrentRun = std::move(run);
}

std::shared_ptr<DownloadRun> GetCurrentRun() {
  std::lock_guard<std::mutex> guard(CurrentRunLock);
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
  for (;;) {
    DWORD woke = serveMessages ? MsgWaitForMultipleObjects(2, waits, FALSE, INFINITE, QS_ALLINPUT)
                               : WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0) return run.result != 0;
    if (woke != WAIT_OBJECT_0 + 2) return false;
    if (DispatchWaitingMessages()) {
      run.stopRequested.store(true);
      SetEvent(run.stopEvent.Get());
      return false;
    }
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

// The validator file beside the partial file: the validator of the answer whose body the
// partial file holds, for the If-Range of a resume.
std::wstring ValidatorPath(const std::wstring& partialPath) {
  return partialPath + L".validator";
}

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
  wininet::InternetCloseHandle(run.internet);
  {
    std::lock_guard<std::mutex> guard(CurrentRunLock);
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
  if (placed) DeleteFileW(ValidatorPath(run.partialPath).c_str());
  EndDownload(run);
  if (placed) {
    Report(run, run.totalLength, done(), 100, speed());
  } else {
    // The target is locked, read-only or a folder: the whole file stays as the partial file.
    Report(run, 0, done(), FailurePercent(done(), run.totalLength), speed());
  }
}

DWORD WINAPI DownloadWorker(LPVOID parameter) {
  std::unique_ptr<std::shared_ptr<DownloadRun>> share(
      static_cast<std::shared_ptr<DownloadRun>*>(parameter));
  std::shared_ptr<DownloadRun> run = std::move(*share);
  RunDownload(*run);
  return 0;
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

void ExpectNextDownload(const std::wstring& target, std::int64_t length) {
  std::lock_guard<std::mutex> guard(NextExpectationLock);
  NextExpectation = {target, length};
}

std::int32_t HTTP类::download(ProgressRoutine progress, const Text& address, const Text& target,
                              std::int32_t attempts, std::int32_t resume) {
  DownloadExpectation expected;
  {
    std::lock_guard<std::mutex> guard(NextExpectationLock);
    expected = std::move(NextExpectation);
    NextExpectation = DownloadExpectation();
  }
  if (DownloadFile.running.exchange(true)) return 0;
  auto run = std::make_shared<DownloadRun>();
  if (!run->stopEvent || !run->completed) {
    DownloadFile.running.store(false);
    return 0;
  }
  run->internet = OpenInternet(INTERNET_FLAG_ASYNC);
  if (!run->internet) {
    DownloadFile.running.store(false);
    return 0;
  }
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
    return FailStart(*run);
  }
  Text resolved = ResolveTargetPath(address, target, ProgramDirectory());
  if (resolved.empty()) {
    // The address names no file that stays in the folder: nothing is written anywhere.
    return FailStart(*run);
  }
  TargetPath = resolved;
  run->targetPath = expected.target.empty() ? WideFromText(TargetPath) : expected.target;
  run->partialPath = run->targetPath + L".tmp";
  const std::wstring validatorPath = ValidatorPath(run->partialPath);

  // The partial file is shared with no other opener while the download runs. It is never
  // truncated as it opens: Linux's ext4 writes a file truncated since its opening out to
  // disk when it closes, and the download's end would wait that long (40 ms for 256 MiB).
  // A fresh download starts from a new file instead.
  const std::wstring& partialPath = run->partialPath;
  if (!resume) {
    DeleteFileW(partialPath.c_str());
    RememberValidator(validatorPath, Text());
  }
  run->file.Reset(CreateFileW(partialPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size = {};
  if (!run->file || !GetFileSizeEx(run->file.Get(), &size)) return FailStart(*run);
  std::int64_t onDisk = 0;  // bytes in the partial file
  std::int64_t asked = 0;   // where the body asked for begins
  Text headers = DownloadHeaders();
  // The validator of the answer whose body is on disk: a server whose file has changed
  // since answers If-Range with the whole new file.
  Text remembered;
  if (resume) {
    LARGE_INTEGER zero = {};
    if (size.QuadPart > kLargestFileBytes ||
        !SetFilePointerEx(run->file.Get(), zero, nullptr, FILE_END)) {
      return FailStart(*run);
    }
    onDisk = asked = size.QuadPart;
    if (onDisk > 0) remembered = ReadValidator(validatorPath);
    headers = ResumeHeaders(asked, remembered);
  } else if (size.QuadPart != 0 && !EmptyFile(run->file.Get())) {
    // An old partial file that could not be deleted is emptied instead.
    return FailStart(*run);
  }

  Address where;
  if (!CrackAddress(address, where)) return FailStart(*run);
  run->connection.Reset(
      wininet::InternetConnectA(run->internet, where.host, where.port,
                                where.userName.empty() ? nullptr : where.userName.c_str(),
                                where.password.empty() ? nullptr : where.password.c_str(),
                                INTERNET_SERVICE_HTTP, 0, context));
  if (!run->connection) return FailStart(*run);

  // The bytes on disk stay as they are until an answer with a usable length is taken.
  for (std::int32_t attempt = 1; attempt <= (attempts < 1 ? kDefaultAttempts : attempts);
       ++attempt) {
    wininet::InternetHandle url(SendDownloadRequest(*run, where, headers));
    if (!url.Get()) return FailStart(*run);
    std::int32_t status = StatusCode(url.Get());
    Text range = status == 206 ? HeaderText(url.Get(), HTTP_QUERY_CONTENT_RANGE) : Text();
    BodyPlan plan = PlanBody(status, asked, range);
    if (plan == BodyPlan::Refuse) return FailStart(*run);
    const Text etag = HeaderText(url.Get(), HTTP_QUERY_ETAG);
    const Text lastModified = HeaderText(url.Get(), HTTP_QUERY_LAST_MODIFIED);
    // The tail of a file other than the one on disk, from a server that ignored If-Range.
    if (plan == BodyPlan::Append && asked > 0 && status == 206 &&
        ValidatorContradicts(remembered, etag, lastModified)) {
      plan = BodyPlan::Refetch;
    }
    if (plan == BodyPlan::Refetch) {
      // Some other part of the file: ask for all of it.
      asked = 0;
      headers = DownloadHeaders();
      continue;
    }
    // An encoded body is not the file, whatever the request asked for: a failed attempt.
    if (!IsIdentityEncoding(HeaderText(url.Get(), HTTP_QUERY_CONTENT_ENCODING))) continue;
    FileLength length = FullFileLength(status, range, ContentLength(url.Get()));
    if (length.check == LengthCheck::TooLarge) {
      // No 32-bit figure counts this file: a failed start that is also reported as a failure,
      // so that a caller waiting for the download's end hears of it. The partial file stays.
      FailStart(*run);
      if (progress) progress(0, static_cast<std::int32_t>(onDisk), 0, 0);
      return 0;
    }
    if (length.check != LengthCheck::Usable) continue;
    // Not the file the caller was promised: nothing of it is written.
    if (expected.length >= 0 && length.full != expected.length) return FailStart(*run);
    const std::int64_t bodyStart = plan == BodyPlan::Append ? asked : 0;
    // Bytes of another part of the file must never stay before the body.
    if (bodyStart != onDisk && !EmptyFile(run->file.Get())) return FailStart(*run);
    run->offset = bodyStart;
    run->totalLength = length.full;
    run->url = std::move(url);
    RememberValidator(validatorPath, ChooseValidator(etag, lastModified));
    break;
  }
  if (!run->url) return FailStart(*run);

  run->progress = progress;
  // A stop asked for while the download was starting ends it before it begins.
  if (run->stopRequested.load()) return FailStart(*run);
  auto* share = new std::shared_ptr<DownloadRun>(run);
  // Only the end of the program waits for the worker (StopDownloadForExit).
  DWORD workerId = 0;
  UniqueHandle worker(CreateThread(nullptr, 0, DownloadWorker, share, 0, &workerId));
  if (!worker) {
    delete share;
    return FailStart(*run);
  }
  std::lock_guard<std::mutex> guard(LastWorkerLock);
  LastWorker = std::move(worker);
  LastWorkerId = workerId;
  return 1;
}

bool StopDownloadForExit(DWORD milliseconds) {
  StopRunningDownload();
  HANDLE worker = nullptr;
  {
    std::lock_guard<std::mutex> guard(LastWorkerLock);
    // The worker itself may end the program (from its progress routine): it cannot wait
    // for itself.
    if (!LastWorker || LastWorkerId == GetCurrentThreadId()) return true;
    if (!DuplicateHandle(GetCurrentProcess(), LastWorker.Get(), GetCurrentProcess(), &worker,
                         SYNCHRONIZE, FALSE, 0)) {
      return false;
    }
  }
  UniqueHandle owned(worker);
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    // The worker's last report may send a message to a window of this thread (the update
    // flow's progress display): such messages are served meanwhile, nothing else is.
    DWORD woke = MsgWaitForMultipleObjects(1, &worker, FALSE, left, QS_SENDMESSAGE);
    if (woke == WAIT_OBJECT_0) return true;
    if (woke != WAIT_OBJECT_0 + 1) return false;
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

void ReleaseDownloadTargetPath() {
  if (!DownloadFile.running.load()) Text().swap(TargetPath);
}

void HTTP类::stop_download() {
  StopRunningDownload();
}

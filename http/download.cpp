#include "http/download.h"

#include <cstdint>
#include <utility>

#include "http/download_plan.h"
#include "http/wininet.h"
#include "text/win/win.h"

RunningFile DownloadFile;
SharedHandle<HINTERNET, InternetCloser> InternetHandle;
Text TargetPath;
SharedHandle<HINTERNET, InternetCloser> UrlHandle;
std::int32_t TotalLength = 0;
ProgressRoutine ProgressCallback = nullptr;
std::int32_t LastPercent = 0;

void InternetCloser::Close(HINTERNET handle) {
  wininet::InternetCloseHandle(handle);
}

namespace {

// One owner for a WinINet handle that does not leave the function that opened it.
class ScopedInternet {
 public:
  explicit ScopedInternet(HINTERNET handle) : handle_(handle) {}
  ScopedInternet(const ScopedInternet&) = delete;
  ScopedInternet& operator=(const ScopedInternet&) = delete;
  ~ScopedInternet() {
    if (handle_) wininet::InternetCloseHandle(handle_);
  }
  HINTERNET Get() const { return handle_; }
  HINTERNET Release() { return std::exchange(handle_, nullptr); }
  void Reset() {
    if (handle_) wininet::InternetCloseHandle(Release());
  }

 private:
  HINTERNET handle_;
};

Text PartialPath() {
  return ConcatTexts(TargetPath, ".tmp");
}

// A new Internet handle with a fresh agent name; the connection flags choose the access.
HINTERNET OpenInternet() {
  DWORD flags = 0;
  wininet::InternetGetConnectedState(&flags, 0);
  DWORD access = (flags & INTERNET_CONNECTION_PROXY)
                     ? INTERNET_OPEN_TYPE_PRECONFIG
                     : INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY;
  Text agent = ConcatTexts("Agent", NumberToText(static_cast<std::int32_t>(GetTickCount())));
  return wininet::InternetOpenA(agent, access, nullptr, nullptr, 0);
}

HINTERNET OpenAddress(HINTERNET internet, const Text& address, const Text& headers) {
  return wininet::InternetOpenUrlA(internet, address, headers, static_cast<DWORD>(headers.size()),
                                   kDownloadOpenFlags, 0);
}

// The announced length, or -1.
std::int32_t AnnouncedLength(HINTERNET url) {
  DWORD length = 0;
  DWORD lengthBytes = sizeof length;
  DWORD index = 0;
  if (!wininet::HttpQueryInfoA(url, kContentLengthQuery, &length, &lengthBytes, &index)) return -1;
  return static_cast<std::int32_t>(length);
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
  return static_cast<std::int32_t>(status);
}

Text ContentRangeValue(HINTERNET url) {
  char value[128] = {};
  DWORD valueBytes = sizeof value - 1;
  DWORD index = 0;
  if (!wininet::HttpQueryInfoA(url, HTTP_QUERY_CONTENT_RANGE, value, &valueBytes, &index)) {
    return Text();
  }
  return Text(value, valueBytes);
}

bool EmptyFile(HANDLE file) {
  LARGE_INTEGER zero = {};
  return SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

// Closes what a download holds and clears the running mark: the download is idle again.
void EndDownload() {
  DownloadFile.file.Close();
  UrlHandle.Close();
  InternetHandle.Close();
  DownloadFile.running.store(false);
}

// Appends bytes to the partial file; false when it fails or the file has been closed.
bool AppendToPartialFile(const std::uint8_t* bytes, DWORD byteCount) {
  HANDLE file = DownloadFile.file.Acquire();
  if (!file) return false;
  bool written = true;
  while (byteCount > 0) {
    DWORD wrote = 0;
    if (!WriteFile(file, bytes, byteCount, &wrote, nullptr) || wrote == 0) {
      written = false;
      break;
    }
    bytes += wrote;
    byteCount -= wrote;
  }
  DownloadFile.file.Release();
  return written;
}

std::int32_t Report(std::int32_t total, std::int32_t done, std::int32_t percent,
                    std::int32_t speed) {
  return ProgressCallback ? ProgressCallback(total, done, percent, speed) : 1;
}

void DispatchWaitingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

DWORD WINAPI DownloadWorker(LPVOID resumeOffset) {
  const std::int64_t offset = reinterpret_cast<std::intptr_t>(resumeOffset);
  // Each read takes 16384 bytes into the next slice of this buffer, which is written out
  // when it is full and before every report, so a report always counts bytes on disk.
  // One write per 16 reads: under Wine each WriteFile costs as much as copying its data.
  ByteArray buffer(kDownloadWriteBytes);
  std::size_t pending = 0;
  TotalLength = static_cast<std::int32_t>(TotalLength + offset);
  std::int64_t received = 0;  // bytes this worker has read
  std::int64_t written = 0;   // of those, the ones in the partial file
  const std::uint32_t start = GetTickCount();
  auto done = [&] { return static_cast<std::int32_t>(offset + written); };
  auto speed = [&] { return DownloadSpeed(received, start, GetTickCount()); };
  auto flush = [&] {
    bool ok = pending == 0 || AppendToPartialFile(buffer.data(), static_cast<DWORD>(pending));
    if (ok) written += static_cast<std::int64_t>(pending);
    pending = 0;
    return ok;
  };
  auto fail = [&] {
    Report(0, done(), DownloadPercent(done(), TotalLength), speed());
    EndDownload();
  };

  for (;;) {
    DWORD got = 0;
    HINTERNET url = UrlHandle.Get();
    if (!url ||
        !wininet::InternetReadFile(url, buffer.data() + pending, kDownloadChunkBytes, &got)) {
      flush();
      fail();
      return 0;
    }
    if (got == 0) {
      // A connection cut before the announced length also reads as the end: keep the
      // partial file for a resume instead of putting a short file in place.
      if (!flush() || done() < TotalLength) {
        fail();
        return 0;
      }
      break;
    }
    pending += got;
    received += got;
    std::int32_t percent = DownloadPercent(offset + received, TotalLength);
    if ((percent != LastPercent || pending + kDownloadChunkBytes > buffer.size()) && !flush()) {
      fail();
      return 0;
    }
    if (percent != LastPercent) {
      LastPercent = percent;
      // 100 percent is reported once, with the completion.
      if (percent != 100) {
        if (Report(TotalLength, done(), percent, speed()) == 0) {
          EndDownload();
          return 0;
        }
        // Only the routine, which runs on this thread, can give it windows or messages;
        // looking for them after every read would cost 40 us a read under Wine.
        DispatchWaitingMessages();
      }
    }
  }

  // The body is complete. The running mark stays set until the target is in place, so
  // that no new download can empty the partial file meanwhile. Moving the partial file
  // over the target ends as copying and deleting it would, without writing the whole
  // file a second time (a copy falls back only across volumes).
  DownloadFile.file.Close();
  UrlHandle.Close();
  InternetHandle.Close();
  bool placed = MoveFileExW(WideFromText(PartialPath()).c_str(), WideFromText(TargetPath).c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != FALSE;
  DownloadFile.running.store(false);
  if (placed) {
    Report(TotalLength, done(), 100, speed());
  } else {
    Report(0, done(), DownloadPercent(done(), TotalLength), speed());
  }
  return 0;
}

std::int32_t HTTP类::is_online() {
  DWORD flags = 0;
  return wininet::InternetGetConnectedState(&flags, 0) == 1 ? 1 : 0;
}

std::int32_t HTTP类::remote_size(const Text& address, std::int32_t attempts) {
  ScopedInternet internet(OpenInternet());
  if (!internet.Get()) return -1;
  const Text headers = DownloadHeaders();
  std::int32_t length = -1;
  for (std::int32_t attempt = 1; attempt <= (attempts < 1 ? kDefaultAttempts : attempts);
       ++attempt) {
    ScopedInternet url(OpenAddress(internet.Get(), address, headers));
    if (!url.Get()) return -1;
    // The length of an error page is not the length of the file asked for.
    if (StatusCode(url.Get()) >= 400) return -1;
    length = AnnouncedLength(url.Get());
    if (length != -1) break;
  }
  return length;
}

std::int32_t HTTP类::download(ProgressRoutine progress, const Text& address, const Text& target,
                              std::int32_t attempts, std::int32_t resume) {
  if (DownloadFile.running.exchange(true)) return 0;
  HINTERNET internet = OpenInternet();
  if (!internet) {
    DownloadFile.running.store(false);
    return 0;
  }
  InternetHandle.Open(internet);
  TargetPath = ResolveTargetPath(address, target, ProgramDirectory());

  // The partial file is shared with no other opener while the download runs.
  std::wstring partial = WideFromText(PartialPath());
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr,
                            resume ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    EndDownload();
    return 0;
  }
  DownloadFile.file.Open(file);
  std::int64_t offset = 0;
  Text headers = DownloadHeaders();
  if (resume) {
    LARGE_INTEGER size = {};
    LARGE_INTEGER zero = {};
    if (!GetFileSizeEx(file, &size) || size.QuadPart > INT32_MAX ||
        !SetFilePointerEx(file, zero, nullptr, FILE_END)) {
      EndDownload();
      return 0;
    }
    offset = size.QuadPart;
    headers = ResumeHeaders(offset);
  }

  TotalLength = -1;
  for (std::int32_t attempt = 1; attempt <= (attempts < 1 ? kDefaultAttempts : attempts);
       ++attempt) {
    ScopedInternet url(OpenAddress(internet, address, headers));
    if (!url.Get()) {
      EndDownload();
      return 0;
    }
    std::int32_t status = StatusCode(url.Get());
    BodyPlan plan = PlanBody(status, offset, status == 206 ? ContentRangeValue(url.Get()) : Text());
    if (plan == BodyPlan::Refuse) {
      url.Reset();
      EndDownload();
      return 0;
    }
    if (plan == BodyPlan::FromZero || plan == BodyPlan::Refetch) {
      // Bytes of another part of the file must never follow the ones on disk.
      if (!EmptyFile(file)) {
        url.Reset();
        EndDownload();
        return 0;
      }
      offset = 0;
      headers = DownloadHeaders();
      if (plan == BodyPlan::Refetch) continue;
    }
    TotalLength = AnnouncedLength(url.Get());
    if (TotalLength != -1) {
      UrlHandle.Open(url.Release());
      break;
    }
  }
  if (TotalLength == -1) {
    EndDownload();
    return 0;
  }

  ProgressCallback = progress;
  HANDLE worker =
      CreateThread(nullptr, 0, DownloadWorker,
                   reinterpret_cast<LPVOID>(static_cast<std::intptr_t>(offset)), 0, nullptr);
  if (!worker) {
    EndDownload();
    return 0;
  }
  CloseHandle(worker);  // nobody waits for the worker
  return 1;
}

void HTTP类::stop_download() {
  if (!DownloadFile.running.load()) return;
  // The worker sees its read fail (or its next write refused), reports the failure and
  // clears the running mark; the partial file stays for a later resume.
  DownloadFile.file.Close();
  UrlHandle.Close();
  InternetHandle.Close();
}

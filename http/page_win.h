// Helpers shared by the page side's Win32 files.
#pragma once

#include <windows.h>

#include <utility>

#include "http/wininet_page.h"

namespace page {

// Dispatches the window messages waiting on the calling thread, so that a window whose
// handler makes a request stays responsive.
void ProcessWaitingMessages();

// Owns one WinINet handle and closes it through the late-bound wrapper. Move-only.
class InternetHandle {
 public:
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  InternetHandle(InternetHandle&& other) noexcept : handle_(other.Release()) {}
  InternetHandle& operator=(InternetHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() { Reset(); }

  HINTERNET Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  HINTERNET Release() { return std::exchange(handle_, nullptr); }
  void Reset(HINTERNET handle = nullptr) {
    if (handle_ != nullptr) wininet::InternetCloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HINTERNET handle_ = nullptr;
};

}  // namespace page

// The thin Win32 layer shared by every module: texts at the window and file boundary,
// one owner for each kernel handle, and the program's own folder.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "text/text.h"

// GBK (code page 936) to UTF-16 and back, whatever the system's ANSI code page is.
std::wstring WideFromText(const Text& text);
Text TextFromWide(const std::wstring& wide);

// The folder that holds the program's executable, without a trailing backslash.
Text ProgramDirectory();

// A function of a system DLL, looked up by name at the call; null when missing. For DLLs
// that only a rarely used operation needs: Wine loads every imported DLL at start-up, and
// a few large ones (shell32, ole32, bcrypt) make the window appear noticeably later.
template <class Fn>
Fn SystemFunction(const wchar_t* dll, const char* name) {
  HMODULE module = LoadLibraryW(dll);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Owns one handle that Close releases; null means "none". Move-only. For handle kinds other
// than kernel handles (WinINet's, for example).
template <class Handle, auto Close>
class UniqueResource {
 public:
  UniqueResource() = default;
  explicit UniqueResource(Handle handle) : handle_(handle) {}
  UniqueResource(UniqueResource&& other) noexcept : handle_(other.Release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  ~UniqueResource() { Reset(); }

  Handle Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  Handle Release() { return std::exchange(handle_, nullptr); }
  void Reset(Handle handle = nullptr) {
    if (handle_ != nullptr) Close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = nullptr;
};

// Owns one kernel handle; null and INVALID_HANDLE_VALUE both mean "none". Move-only.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Reset(); }

  HANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Release() { return std::exchange(handle_, nullptr); }
  void Reset(HANDLE handle = nullptr) {
    if (*this) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

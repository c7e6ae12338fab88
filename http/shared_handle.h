// A handle that two threads may close: whichever calls Close first closes it, and it is
// closed exactly once. A thread that must not see the handle closed under it (a write
// in progress) holds it between Acquire and Release; the close then happens at its
// Release. Closer is a type with `static void Close(Handle)`; a null handle is "none".
#pragma once

#include <atomic>

template <class Handle, class Closer>
class SharedHandle {
 public:
  SharedHandle() = default;
  SharedHandle(const SharedHandle&) = delete;
  SharedHandle& operator=(const SharedHandle&) = delete;

  // Takes ownership of handle. Only for a closed one whose users have all left.
  void Open(Handle handle) {
    handle_.store(handle);
    users_.store(1);
    closed_.store(false);
  }
  // The handle, or null once Close has been called. It may be closed at any moment
  // after this returns; use Acquire to keep it open.
  Handle Get() const { return closed_.load() ? Handle() : handle_.load(); }
  // The handle kept open until Release, or null (and nothing to release) once closed.
  Handle Acquire() {
    users_.fetch_add(1);
    if (closed_.load()) {
      Release();
      return Handle();
    }
    return handle_.load();
  }
  void Release() {
    if (users_.fetch_sub(1) == 1) {
      Handle handle = handle_.exchange(Handle());
      if (handle) Closer::Close(handle);
    }
  }
  // Returns true for the one call that closed it (or handed the close to the last user).
  bool Close() {
    if (closed_.exchange(true)) return false;
    Release();
    return true;
  }

 private:
  std::atomic<Handle> handle_{Handle()};
  std::atomic<int> users_{0};
  std::atomic<bool> closed_{true};
};

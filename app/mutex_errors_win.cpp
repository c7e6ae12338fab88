// What std::mutex throws when the system refuses a lock, for the product while some of its
// code still locks with std::mutex rather than Lock (text/win/worker.h): from the library it
// would bring system_error, the exception classes and the unwinder along (see
// lean_runtime_win.cpp). Nothing catches it, so it ends the program at once as before. Kept
// apart from lean_runtime_win.cpp because a test program's iostreams need the library's own;
// remove it with the last std::mutex of the product.
#include <cstdlib>
#include <system_error>

namespace std {
void __throw_system_error(int) {
  abort();
}
}  // namespace std

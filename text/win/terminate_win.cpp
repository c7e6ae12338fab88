// How the program ends on an exception that nothing catches: at once, as libstdc++'s
// default handler does after writing the exception's type to standard error. A GUI
// program has no standard error, and that handler's demangler and printf are a tenth of
// the statically linked program; defining the handler here keeps them out of the link.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {
void __verbose_terminate_handler() {
  std::abort();
}
}  // namespace __gnu_cxx

// The pieces of the C++ runtime that the product takes from here rather than from
// libstdc++. The program uses no exceptions (errors are results; the one fatal error ends the
// process), and the shipped program is compiled without them. Linked from the library, these
// pieces would bring the whole exception machinery back: the unwinder and its tables, the
// thread library it locks with, and the exception classes with their own string type.
// Nothing in the program catches what they throw, so each ends the program as an uncaught
// exception does (the terminate handler aborts at once), except a heap that cannot give a
// block, which the runtime reports as its fatal allocation error. The 64-bit build of the
// program, compiled with exceptions for its tests' sake, links the same pieces, so that both
// behave alike.
#include <windows.h>

#include <cstdlib>
#include <new>
#include <string>

#include "text/text.h"

// Both string types of the boundary, instantiated here so that the member functions the
// program uses come from this (exception-free) code and the rest are discarded by the link.
template class std::basic_string<char>;
template class std::basic_string<wchar_t>;

namespace std {
void __throw_bad_exception() {
  abort();
}
void __throw_bad_alloc() {
  abort();
}
void __throw_bad_array_new_length() {
  abort();
}
void __throw_bad_cast() {
  abort();
}
void __throw_bad_typeid() {
  abort();
}
void __throw_logic_error(const char*) {
  abort();
}
void __throw_domain_error(const char*) {
  abort();
}
void __throw_invalid_argument(const char*) {
  abort();
}
void __throw_length_error(const char*) {
  abort();
}
void __throw_out_of_range(const char*) {
  abort();
}
void __throw_out_of_range_fmt(const char*, ...) {
  abort();
}
void __throw_runtime_error(const char*) {
  abort();
}
void __throw_range_error(const char*) {
  abort();
}
void __throw_overflow_error(const char*) {
  abort();
}
void __throw_underflow_error(const char*) {
  abort();
}
void __throw_bad_function_call() {
  abort();
}
}  // namespace std

namespace {
// A failed allocation while the failure is being reported (the report allocates too) ends
// the program at once.
volatile LONG g_reportingAllocation = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (void* block = std::malloc(size ? size : 1)) return block;
  if (InterlockedExchange(&g_reportingAllocation, 1) != 0) std::abort();
  AllocationFailed(size);
}

void* operator new[](std::size_t size) {
  return ::operator new(size);
}

// Function-local statics are initialised once even when threads race for them: the first
// caller runs the initialiser while the others wait. Byte 0 of the guard says "done" (the
// compiler tests it inline before calling here); byte 1 says "being initialised".
namespace {
SRWLOCK g_guardLock = SRWLOCK_INIT;
CONDITION_VARIABLE g_guardDone = CONDITION_VARIABLE_INIT;

volatile char* GuardBytes(long long* guard) {
  return reinterpret_cast<volatile char*>(guard);
}
}  // namespace

extern "C" int __cxa_guard_acquire(long long* guard) {
  volatile char* bytes = GuardBytes(guard);
  if (__atomic_load_n(&bytes[0], __ATOMIC_ACQUIRE)) return 0;
  AcquireSRWLockExclusive(&g_guardLock);
  while (bytes[1]) SleepConditionVariableSRW(&g_guardDone, &g_guardLock, INFINITE, 0);
  const bool done = bytes[0] != 0;
  if (!done) bytes[1] = 1;
  ReleaseSRWLockExclusive(&g_guardLock);
  return done ? 0 : 1;
}

extern "C" void __cxa_guard_release(long long* guard) {
  volatile char* bytes = GuardBytes(guard);
  AcquireSRWLockExclusive(&g_guardLock);
  __atomic_store_n(&bytes[0], 1, __ATOMIC_RELEASE);
  bytes[1] = 0;
  ReleaseSRWLockExclusive(&g_guardLock);
  WakeAllConditionVariable(&g_guardDone);
}

extern "C" void __cxa_guard_abort(long long* guard) {
  AcquireSRWLockExclusive(&g_guardLock);
  GuardBytes(guard)[1] = 0;
  ReleaseSRWLockExclusive(&g_guardLock);
  WakeAllConditionVariable(&g_guardDone);
}

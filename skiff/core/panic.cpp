/*
 * Must run inside a catch handler: it rethrows the current exception to choose the report format
 * by its type.
 */
#include "skiff/core/panic.hpp"

#include <cstdio>
#include <exception>

namespace skiff {

void report_panic(const char* thread_name) {
  try {
    // With no active exception, this throw calls std::terminate.
    throw;
  } catch (const Panic& p) {
    std::fprintf(stderr, "thread '%s' panicked at %s:%u:\n%s\n", thread_name, p.file(), p.line(), p.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread '%s' panicked:\n%s\n", thread_name, e.what());
  } catch (...) {
    std::fprintf(stderr, "thread '%s' panicked\n", thread_name);
  }
  std::fflush(stderr);
}

}  // namespace skiff

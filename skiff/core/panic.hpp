// Unrecoverable failures of start-up. A panic unwinds to the thread's entry,
// which reports it on standard error as
//   thread '<name>' panicked at <file>:<line>:
//   <message>
#pragma once

#include <stdexcept>
#include <string>

namespace skiff {

class Panic : public std::runtime_error {
 public:
  Panic(const std::string& message, const char* file, unsigned line)
      : std::runtime_error(message), file_(file), line_(line) {}
  const char* file() const { return file_; }
  unsigned line() const { return line_; }

 private:
  const char* file_;
  unsigned line_;
};

// The default arguments name the caller's position (GCC and clang builtins).
[[noreturn]] inline void panic(const std::string& message, const char* file = __builtin_FILE(),
                               unsigned line = __builtin_LINE()) {
  throw Panic(message, file, line);
}

// Writes the panic report of the current exception for thread `thread_name`.
void report_panic(const char* thread_name);

}  // namespace skiff

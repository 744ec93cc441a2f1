// Unrecoverable failures of start-up. A panic unwinds to the thread's entry,
// which reports it on standard error as
//   thread '<name>' panicked at <file>:<line>:
//   <message>
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

namespace skiff {

class Panic : public std::runtime_error {
 public:
  Panic(std::string message, std::source_location where)
      : std::runtime_error(std::move(message)), where_(where) {}
  const std::source_location& where() const { return where_; }

 private:
  std::source_location where_;
};

[[noreturn]] inline void panic(std::string message,
                               std::source_location where = std::source_location::current()) {
  throw Panic(std::move(message), where);
}

// Writes the panic report of the current exception for thread `thread_name`.
void report_panic(const char* thread_name);

}  // namespace skiff

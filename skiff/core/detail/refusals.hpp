// Requests refused because they did not carry this run's invoke key come from
// pages that must not talk to the shell; a flood of them must not flood the
// standard error too. They are counted and reported at most once an interval,
// each line saying how many were refused since the one before.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace skiff {

class RefusalReport {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kInterval = std::chrono::seconds(1);

  // Counts one refusal at `now`; yields the line to write when one is due:
  // the first refusal at once, later ones when an interval has passed since
  // the last line.
  std::optional<std::string> note(Clock::time_point now);
  // The line for the refusals not yet reported, when one is due at `now`.
  std::optional<std::string> flush(Clock::time_point now);
  // How long from `now` until a line may be written (zero: now).
  Clock::duration until_due(Clock::time_point now) const;
  std::uint64_t unreported() const { return unreported_; }

 private:
  std::optional<std::string> line_if_due(Clock::time_point now);
  std::optional<Clock::time_point> last_line_;
  std::uint64_t unreported_ = 0;
};

// The refused requests of one application: their report, and whether a timer
// on its event loop is waiting to write the next line.
struct RefusedRequests {
  RefusalReport report;
  bool timer = false;
};

}  // namespace skiff

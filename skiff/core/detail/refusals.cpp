/*
 * Keeps the number of unreported refusals and the time of the last line. note counts one refusal
 * and flush only checks. Both produce a line only when something is unreported and an interval has
 * passed, and that line resets the count.
 */
#include "skiff/core/detail/refusals.hpp"

namespace skiff {

std::optional<std::string> RefusalReport::note(Clock::time_point now) {
  ++unreported_;
  return line_if_due(now);
}

std::optional<std::string> RefusalReport::flush(Clock::time_point now) { return line_if_due(now); }

RefusalReport::Clock::duration RefusalReport::until_due(Clock::time_point now) const {
  // Without a previous line, a line is due at once. For a last line at 0.3 s and now at 1.0 s, 0.3
  // s remain.
  if (!last_line_ || now - *last_line_ >= kInterval) return Clock::duration::zero();
  return *last_line_ + kInterval - now;
}

std::optional<std::string> RefusalReport::line_if_due(Clock::time_point now) {
  if (unreported_ == 0 || until_due(now) != Clock::duration::zero()) return std::nullopt;
  std::string line = "skiff: refused " + std::to_string(unreported_) +
                     (unreported_ == 1 ? " invoke request" : " invoke requests") + " without this run's invoke key";
  unreported_ = 0;
  last_line_ = now;
  return line;
}

}  // namespace skiff

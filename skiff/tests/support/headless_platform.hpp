// An engine backend without a display, for tests and fuzzing of the shell
// core: the loop is ready at once, tasks run immediately, delayed tasks wait
// until `run_delayed`, and window operations are recorded (as
// "center main", ...) when a list is given.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "skiff/core/platform.hpp"

namespace testsupport {

class HeadlessPlatform : public skiff::Platform {
 public:
  explicit HeadlessPlatform(std::vector<std::string>* calls = nullptr) : calls_(calls) {}
  skiff::Result<void> init() override { return {}; }
  bool engine_available() override { return true; }
  std::string page_origin(std::string_view app_scheme) const override {
    return std::string(app_scheme) + "://localhost";
  }
  int run(skiff::App&, std::function<void()> on_ready) override {
    on_ready();
    return 0;
  }
  void post(std::function<void()> task) override { task(); }
  void post_after(std::chrono::milliseconds, std::function<void()> task) override {
    delayed_.push_back(std::move(task));
  }
  // Runs the delayed tasks posted so far; returns how many ran.
  std::size_t run_delayed() {
    auto tasks = std::move(delayed_);
    delayed_.clear();
    for (auto& t : tasks) t();
    return tasks.size();
  }
  void exit(int) override {}
  skiff::Result<void> create_window(skiff::App&, const skiff::WindowConfig&) override { return {}; }
  skiff::Result<void> window_center(std::string_view l) override { return record("center", l); }
  skiff::Result<void> window_minimize(std::string_view l) override { return record("minimize", l); }
  skiff::Result<void> window_close(std::string_view l) override { return record("close", l); }

 private:
  skiff::Result<void> record(const char* op, std::string_view label) {
    if (calls_ != nullptr) calls_->push_back(std::string(op) + " " + std::string(label));
    return {};
  }
  std::vector<std::string>* calls_;
  std::vector<std::function<void()>> delayed_;
};

}  // namespace testsupport

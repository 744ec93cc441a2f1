/*
 * A fixed pool of workers takes tasks in FIFO order from one mutex-guarded queue. A condition
 * variable wakes a worker per spawned task, and all of them at shutdown.
 */
#include "skiff/core/runtime.hpp"

#include <pthread.h>

namespace skiff {

Runtime::Runtime(unsigned workers) {
  // At least one worker, otherwise queued tasks and block_on would wait forever.
  if (workers == 0) workers = 1;
  for (unsigned i = 0; i < workers; ++i) {
    // Workers use `this`, so the destructor joins them before any member is destroyed.
    threads_.emplace_back([this] { work(); });
    ::pthread_setname_np(threads_.back().native_handle(), "skiff-worker");
  }
}

Runtime::~Runtime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void Runtime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void Runtime::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Workers return only once the queue is empty, so tasks already queued still run after
      // stopping starts.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace skiff

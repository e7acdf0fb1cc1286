/*
 * Runs posted jobs on one thread. The constructor starts run, which waits on wake_ and takes jobs
 * from jobs_ under mutex_; post and stop notify it.
 */
#include "app/serial_worker.hpp"

#include <utility>

namespace cvn {

// thread_ is declared last, so every other member exists before run starts.
SerialWorker::SerialWorker() : thread_([this] { run(); }) {}

SerialWorker::~SerialWorker() { stop(); }

void SerialWorker::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SerialWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_one();
  // The join is skipped when a job calls stop on the worker thread itself, where joining would
  // never return.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void SerialWorker::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // stopping_ is checked first, so no queued job runs after stop.
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace cvn

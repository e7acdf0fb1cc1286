#pragma once
// One background thread that runs jobs one at a time in the order they were posted. Commands
// run here so that they never overlap and keep their arrival order, while the window's own
// thread stays free to paint.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace cvn {

class SerialWorker {
 public:
  SerialWorker();
  // Waits for the job under way; jobs still queued are dropped.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues a job; returns at once. Ignored once the worker is stopping.
  void post(std::function<void()> job);

  // Stops taking jobs, drops the queued ones and waits for the one under way.
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace cvn

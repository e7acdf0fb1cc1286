#pragma once
// Work handed from another thread to the GTK thread (the default main context's owner), the
// caller waiting until it has run. The folder picker and the bridge's replies go this way.
#include <condition_variable>
#include <functional>
#include <mutex>

namespace cvn {

class UiThread {
 public:
  // Runs the work on the GTK thread and waits for it; from the GTK thread itself it runs at
  // once. false: the UI was shut down before the work ran, which then never runs.
  bool run_and_wait(std::function<void()> work);
  // The UI is going away: waiting and later callers return false at once.
  void shut_down();

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool shutting_down_ = false;
};

}  // namespace cvn

#pragma once
// Events the native side sends to the page while a command runs, beside the command bridge:
// the window runs a script that dispatches `cvn-desktop-event` on `window`, its detail the
// event's JSON text.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/runtime_installer.hpp"

namespace cvn {

// {"name":"runtime_progress","step":"extract"|"copy","done":N,"total":N}
std::string runtime_progress_event(const InstallProgress& progress);

// The script that hands one event text to the page.
std::string desktop_event_script(std::string_view event_json);

// Keeps progress reports to about one per interval, so a fast copy does not flood the page.
// The first report of a step and the one that completes it always pass: the page sees every
// step begin and end.
class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ProgressThrottle(Clock::duration interval = std::chrono::milliseconds(100)) : interval_(interval) {}
  bool admit(const InstallProgress& progress, Clock::time_point now);

 private:
  Clock::duration interval_;
  std::string step_;  // empty before the first report
  std::uint64_t done_ = 0;
  Clock::time_point last_;
};

}  // namespace cvn

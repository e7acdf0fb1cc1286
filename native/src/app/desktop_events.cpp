/*
 * ProgressThrottle decides which install reports are worth passing on; runtime_progress_event
 * turns one into JSON text, and desktop_event_script wraps any such text in a script that raises
 * it on the page.
 */
#include "app/desktop_events.hpp"

#include <nlohmann/json.hpp>

namespace cvn {

std::string runtime_progress_event(const InstallProgress& progress) {
  // ordered_json keeps members in insertion order, so the text reads name, step, done, total.
  nlohmann::ordered_json event;
  event["name"] = "runtime_progress";
  event["step"] = std::string(progress.step);
  event["done"] = progress.done;
  event["total"] = progress.total;
  return event.dump();
}

std::string desktop_event_script(std::string_view event_json) {
  // A JSON string with everything beyond ASCII escaped is a valid script string literal.
  std::string literal = nlohmann::json(std::string(event_json)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  return "window.dispatchEvent(new CustomEvent(\"cvn-desktop-event\", { detail: " + literal + " }));";
}

bool ProgressThrottle::admit(const InstallProgress& progress, Clock::time_point now) {
  const bool new_step = progress.step != step_;
  const bool last = progress.done >= progress.total;
  if (!new_step && progress.done == done_) return false;  // nothing new to show
  // With the default 100 ms, a same-step report 50 ms after the last admitted one is dropped
  // unless done has reached total.
  if (!new_step && !last && now - last_ < interval_) return false;
  step_ = std::string(progress.step);
  done_ = progress.done;
  last_ = now;
  return true;
}

}  // namespace cvn

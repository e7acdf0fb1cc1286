#include "app/desktop_events.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;

TEST(DesktopEvents, RuntimeProgressEventTextIsTheContract) {
  EXPECT_EQ(cvn::runtime_progress_event({cvn::kExtractStep, 0, 0}),
            R"({"name":"runtime_progress","step":"extract","done":0,"total":0})");
  EXPECT_EQ(cvn::runtime_progress_event({cvn::kCopyStep, 1048576, 5000000000}),
            R"({"name":"runtime_progress","step":"copy","done":1048576,"total":5000000000})");
}

TEST(DesktopEvents, ScriptDispatchesTheEventTextAsItsDetail) {
  const std::string event = cvn::runtime_progress_event({cvn::kCopyStep, 3, 7});
  const std::string script = cvn::desktop_event_script(event);
  const std::string head = "window.dispatchEvent(new CustomEvent(\"cvn-desktop-event\", { detail: ";
  const std::string tail = " }));";
  ASSERT_EQ(script.substr(0, head.size()), head);
  ASSERT_EQ(script.substr(script.size() - tail.size()), tail);
  // The detail is a string literal whose value is the event's JSON text, byte for byte.
  auto literal = script.substr(head.size(), script.size() - head.size() - tail.size());
  EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), event);
  // Nothing in a text can end the literal or the line early.
  EXPECT_EQ(cvn::desktop_event_script("a\"b\\c\n\xE2\x80\xA8"),
            head + R"("a\"b\\c\n\u2028")" + tail);
}

TEST(DesktopEvents, ThrottleLetsAboutTenReportsASecondAndEveryStepsEnds) {
  using Clock = cvn::ProgressThrottle::Clock;
  const Clock::time_point t0{};
  struct Report {
    std::string_view step;
    std::uint64_t done;
    std::uint64_t total;
    Clock::duration at;
    bool admitted;
  };
  const std::vector<Report> reports = {
      {cvn::kExtractStep, 0, 100, 0ms, true},     // a step's first report
      {cvn::kExtractStep, 10, 100, 20ms, false},  // too soon
      {cvn::kExtractStep, 20, 100, 99ms, false},
      {cvn::kExtractStep, 30, 100, 100ms, true},   // the interval has passed
      {cvn::kExtractStep, 30, 100, 300ms, false},  // nothing new
      {cvn::kExtractStep, 100, 100, 310ms, true},  // the step's end, however soon
      {cvn::kExtractStep, 100, 100, 320ms, false},
      {cvn::kCopyStep, 0, 100, 330ms, true},  // the next step begins
      {cvn::kCopyStep, 50, 100, 340ms, false},
      {cvn::kCopyStep, 100, 100, 350ms, true},
  };
  cvn::ProgressThrottle throttle;
  for (size_t i = 0; i < reports.size(); ++i) {
    const auto& r = reports[i];
    EXPECT_EQ(throttle.admit({r.step, r.done, r.total}, t0 + r.at), r.admitted) << "report " << i;
  }

  // A long step, a report every millisecond for five seconds: about ten a second get through.
  cvn::ProgressThrottle steady;
  int admitted = 0;
  for (int ms = 0; ms < 5000; ++ms) {
    admitted += steady.admit({cvn::kCopyStep, static_cast<std::uint64_t>(ms), 5000}, t0 + std::chrono::milliseconds(ms));
  }
  EXPECT_EQ(admitted, 50);
}

}  // namespace

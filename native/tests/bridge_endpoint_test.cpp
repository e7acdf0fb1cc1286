// The bridge's native end without a window: origin and key checks, parse, worker, reply, with
// a fake in place of the view's reply.
#include "app/gtk/bridge_endpoint.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/test_machine.hpp"

namespace {

using cvn::bridge::BridgeReply;
using cvn::bridge::BridgeRequest;

constexpr const char* kOrigin = "app://localhost/";
const std::string kKey = cvn::new_launch_key();

std::string keyed(const std::string& json) { return kKey + "\n" + json; }

// Collects the replies in the order they arrive, with the thread each came on.
class FakePoster {
 public:
  cvn::ReplyPoster poster() {
    return [this](const BridgeReply& reply) {
      std::lock_guard lock(mutex_);
      replies_.push_back(reply);
      threads_.push_back(std::this_thread::get_id());
      arrived_.notify_all();
    };
  }
  std::vector<BridgeReply> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return replies_.size() >= count; });
    return replies_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<BridgeReply> replies_;
  std::vector<std::thread::id> threads_;
};

struct Endpoint {
  cvn::test::NoApp app;
  cvn::SerialWorker worker;
  std::vector<std::string> dispatched;
  std::mutex order_mutex;
  std::vector<std::string> order;  // events and replies as they were posted
  cvn::BridgeEndpoint endpoint{kOrigin, kKey,
                               [this](const BridgeRequest& request, cvn::AppHandle& handle,
                                      const cvn::CommandHooks& hooks) -> BridgeReply {
                                 EXPECT_EQ(&handle, &app);
                                 dispatched.push_back(request.name);
                                 if (request.name == "throws") throw std::runtime_error("boom");
                                 if (request.name == "stopped?") {
                                   const bool stopped = hooks.cancel != nullptr && hooks.cancel->load();
                                   return {true, stopped ? "true" : "false"};
                                 }
                                 if (request.name == "reports" && hooks.emit_event) {
                                   hooks.emit_event("first");
                                   hooks.emit_event("second");
                                 }
                                 return {true, "\"" + request.name + "\""};
                               },
                               app, worker, false,
                               [this](const std::string& event_json) {
                                 std::lock_guard lock(order_mutex);
                                 order.push_back("event " + event_json);
                               }};
};

TEST(BridgeEndpoint, OnlyThePageItselfReachesTheCommands) {
  Endpoint test;
  FakePoster replies;
  for (const char* uri : std::vector<const char*>{"https://pay.example/app://localhost/", "app://localhos", "", nullptr}) {
    test.endpoint.receive(uri, keyed(R"({"name":"load_session"})"), replies.poster());
  }
  // The page itself, but without the key (a frame inside it): refused the same way.
  const std::string other_key = cvn::new_launch_key();
  const std::vector<std::optional<std::string>> unkeyed = {
      std::string(R"({"name":"load_session"})"),
      other_key + "\n" + R"({"name":"load_session"})",
      kKey.substr(0, 63) + "\n" + R"({"name":"load_session"})",
      kKey + R"({"name":"load_session"})",
      kKey + " \n" + R"({"name":"load_session"})",
      kKey,
      std::string(),
      std::nullopt,
  };
  for (const auto& text : unkeyed) test.endpoint.receive("app://localhost/", text, replies.poster());
  const std::size_t refused = 4 + unkeyed.size();
  // Refused at once, on the calling thread, before anything is queued.
  ASSERT_EQ(replies.threads().size(), refused);
  for (const auto& reply : replies.wait_for(refused)) {
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "this page may not call the desktop");
  }
  for (const auto& thread : replies.threads()) EXPECT_EQ(thread, std::this_thread::get_id());
  test.worker.stop();
  EXPECT_TRUE(test.dispatched.empty());
}

TEST(BridgeEndpoint, LaunchKeysAreFreshHexDigits) {
  const std::string second = cvn::new_launch_key();
  EXPECT_EQ(kKey.size(), 64u);
  EXPECT_EQ(kKey.find_first_not_of("0123456789abcdef"), std::string::npos) << kKey;
  EXPECT_NE(kKey, second);
}

TEST(BridgeEndpoint, MessagesAreParsedRunOnTheWorkerAndAnsweredInOrder) {
  Endpoint test;
  FakePoster replies;
  struct Case {
    std::string text;
    BridgeReply reply;
  };
  const std::vector<Case> cases = {
      {keyed(R"({"name":"load_session","args":{}})"), {true, "\"load_session\""}},
      {keyed(""), {false, "invalid bridge message: not JSON text"}},
      {keyed("\"load_session\""), {false, "invalid bridge message: not an object"}},
      {keyed(R"({"name":"throws"})"), {false, "internal error: boom"}},
      {keyed(R"({"name":"x","args":)" + std::string(100000, '[')),
       {false, "invalid bridge message: nested deeper than 64 levels"}},
      {keyed(R"({"name":"clear_session"})"), {true, "\"clear_session\""}},
  };
  for (const auto& c : cases) test.endpoint.receive("app://localhost/index.html", c.text, replies.poster());
  const auto got = replies.wait_for(cases.size());
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i].ok, cases[i].reply.ok) << i;
    EXPECT_EQ(got[i].text, cases[i].reply.text) << i;
  }
  for (const auto& thread : replies.threads()) EXPECT_NE(thread, std::this_thread::get_id());
  test.worker.stop();
  EXPECT_EQ(test.dispatched, (std::vector<std::string>{"load_session", "throws", "clear_session"}));
}

TEST(BridgeEndpoint, ACommandsEventsArePostedBeforeItsReply) {
  Endpoint test;
  FakePoster replies;
  auto poster = replies.poster();
  auto logged = [&](const BridgeReply& reply) {
    {
      std::lock_guard lock(test.order_mutex);
      test.order.push_back("reply " + reply.text);
    }
    poster(reply);
  };
  test.endpoint.receive(kOrigin, keyed(R"({"name":"reports"})"), logged);
  test.endpoint.receive(kOrigin, keyed(R"({"name":"quiet"})"), logged);
  ASSERT_EQ(replies.wait_for(2).size(), 2u);
  test.worker.stop();
  EXPECT_EQ(test.order, (std::vector<std::string>{"event first", "event second", "reply \"reports\"", "reply \"quiet\""}));
}

// Closing the window must make a long command (an installation) give up, so the process can end.
TEST(BridgeEndpoint, CommandsSeeTheStopOfTheWindow) {
  Endpoint test;
  FakePoster replies;
  test.endpoint.receive(kOrigin, keyed(R"({"name":"stopped?"})"), replies.poster());
  ASSERT_EQ(replies.wait_for(1).size(), 1u);
  test.endpoint.stop();
  test.endpoint.receive(kOrigin, keyed(R"({"name":"stopped?"})"), replies.poster());
  const auto answers = replies.wait_for(2);
  test.worker.stop();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].text, "false");
  EXPECT_EQ(answers[1].text, "true");
}

}  // namespace

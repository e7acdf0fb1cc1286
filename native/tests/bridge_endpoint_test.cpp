// The bridge's native end without a window: origin check, parse, worker, reply, with a fake
// in place of the view's reply.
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

// The only accepted origin; receive compares the page URI against it.
constexpr const char* kOrigin = "app://localhost/";

// Collects the replies in the order they arrive, with the thread each came on.
class FakePoster {
 public:
  // The returned function captures this, so the FakePoster must outlive every reply the endpoint
  // can post.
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
    // Waits at most ten seconds and then returns whatever arrived, so callers assert the count
    // themselves.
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

// app and worker are declared before endpoint, so they are constructed first and can be handed to
// it.
struct Endpoint {
  cvn::test::NoApp app;
  cvn::SerialWorker worker;
  std::vector<std::string> dispatched;
  cvn::BridgeEndpoint endpoint{kOrigin,
                               [this](const BridgeRequest& request, cvn::AppHandle& handle) -> BridgeReply {
                                 // Checks that the endpoint passes the application handle it was
                                 // given to the dispatch function.
                                 EXPECT_EQ(&handle, &app);
                                 dispatched.push_back(request.name);
                                 // A command that throws is answered as "internal error: " plus
                                 // the exception text, as the second test expects.
                                 if (request.name == "throws") throw std::runtime_error("boom");
                                 return {true, "\"" + request.name + "\""};
                               },
                               app, worker};
};

TEST(BridgeEndpoint, OnlyThePageItselfReachesTheCommands) {
  Endpoint test;
  FakePoster replies;
  // Refused URIs: the origin embedded after another host, a truncated origin, empty, and null.
  for (const char* uri : std::vector<const char*>{"https://pay.example/app://localhost/", "app://localhos", "", nullptr}) {
    test.endpoint.receive(uri, R"({"name":"load_session"})", replies.poster());
  }
  // Refused at once, on the calling thread, before anything is queued.
  ASSERT_EQ(replies.threads().size(), 4u);
  for (const auto& reply : replies.wait_for(4)) {
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "this page may not call the desktop");
  }
  for (const auto& thread : replies.threads()) EXPECT_EQ(thread, std::this_thread::get_id());
  // The worker is stopped before dispatched is read, because the dispatch function writes it from
  // the worker thread.
  test.worker.stop();
  EXPECT_TRUE(test.dispatched.empty());
}

TEST(BridgeEndpoint, MessagesAreParsedRunOnTheWorkerAndAnsweredInOrder) {
  Endpoint test;
  FakePoster replies;
  struct Case {
    std::optional<std::string> text;
    BridgeReply reply;
  };
  const std::vector<Case> cases = {
      {R"({"name":"load_session","args":{}})", {true, "\"load_session\""}},
      {std::nullopt, {false, "invalid bridge message: not JSON text"}},
      {"\"load_session\"", {false, "invalid bridge message: not an object"}},
      {R"({"name":"throws"})", {false, "internal error: boom"}},
      {R"({"name":"clear_session"})", {true, "\"clear_session\""}},
  };
  // Any URI under the origin is accepted, here a page path below it.
  for (const auto& c : cases) test.endpoint.receive("app://localhost/index.html", c.text, replies.poster());
  const auto got = replies.wait_for(cases.size());
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i].ok, cases[i].reply.ok) << i;
    EXPECT_EQ(got[i].text, cases[i].reply.text) << i;
  }
  // Every reply, refusals of bad messages included, is posted from the worker thread once the
  // origin passes.
  for (const auto& thread : replies.threads()) EXPECT_NE(thread, std::this_thread::get_id());
  test.worker.stop();
  // Only messages that parsed reach dispatch; the thrown command still counts as dispatched.
  EXPECT_EQ(test.dispatched, (std::vector<std::string>{"load_session", "throws", "clear_session"}));
}

}  // namespace

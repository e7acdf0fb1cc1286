/*
 * Checks that SerialWorker runs posted jobs one at a time, in posting order, on a thread other
 * than the poster's. post returns without waiting for a running job, and stop waits for the
 * running job and then drops everything queued or posted later. eventually polls up to 500 times
 * at 10ms, about five seconds, and then checks once more, so a slow worker fails the test instead
 * of hanging it.
 */
#include "app/serial_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Waits (bounded) until `done` holds.
template <class Predicate>
bool eventually(Predicate done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

TEST(SerialWorker, RunsJobsOneAtATimeInArrivalOrderOffTheCallersThread) {
  cvn::SerialWorker worker;
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> most_at_once{0};
  std::atomic<bool> on_caller_thread{false};
  const auto caller = std::this_thread::get_id();
  constexpr int kJobs = 40;
  for (int i = 0; i < kJobs; ++i) {
    worker.post([&, i] {
      // running counts jobs in progress. A peak of exactly 1 proves that no two jobs overlapped.
      const int now = ++running;
      most_at_once = std::max(most_at_once.load(), now);
      if (std::this_thread::get_id() == caller) on_caller_thread = true;
      // Early jobs are slow so that later ones pile up behind them.
      if (i < 3) std::this_thread::sleep_for(20ms);
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      --running;
    });
  }
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return order.size() == kJobs;
  }));
  std::vector<int> expected(kJobs);
  for (int i = 0; i < kJobs; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_EQ(most_at_once.load(), 1);
  EXPECT_FALSE(on_caller_thread.load());
}

TEST(SerialWorker, PostReturnsWhileAJobIsStillRunning) {
  cvn::SerialWorker worker;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> second_ran{false};
  // The first job blocks until release is set, keeping the worker busy.
  worker.post([released] { released.wait(); });
  const auto before = std::chrono::steady_clock::now();
  worker.post([&] { second_ran = true; });
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  // Gives a wrongly ordered worker time to run the second job early.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(second_ran.load()) << "the second job overtook the first";
  release.set_value();
  EXPECT_TRUE(eventually([&] { return second_ran.load(); }));
}

TEST(SerialWorker, StopWaitsForTheRunningJobAndDropsTheQueue) {
  std::atomic<bool> first_finished{false};
  std::atomic<bool> queued_ran{false};
  std::atomic<bool> late_ran{false};
  std::promise<void> started;
  {
    cvn::SerialWorker worker;
    worker.post([&] {
      started.set_value();
      std::this_thread::sleep_for(100ms);
      first_finished = true;
    });
    worker.post([&] { queued_ran = true; });
    // Waiting for the start makes stop land while the first job is still running.
    started.get_future().wait();
    worker.stop();
    EXPECT_TRUE(first_finished.load()) << "stop returned before the running job ended";
    // Posted after stop, and must never run, even when the worker is destroyed at the end of the
    // scope.
    worker.post([&] { late_ran = true; });
  }
  EXPECT_FALSE(queued_ran.load());
  EXPECT_FALSE(late_ran.load());
}

}  // namespace

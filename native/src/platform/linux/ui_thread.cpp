/*
 * Hands a callable to the thread that owns GLib's default main context and blocks the caller until
 * it has run or shut_down is called. A heap-held shared_ptr to the request is the source's data.
 * run_request runs the work, sets done under the UiThread's mutex and wakes every waiter, and
 * free_request deletes that heap copy when GLib drops the source.
 */
#include "platform/linux/ui_thread.hpp"

#include <glib.h>

#include <memory>

namespace cvn {
namespace {

struct Request {
  std::function<void()> work;
  bool done = false;
  std::mutex* mutex;
  std::condition_variable* finished;
};

gboolean run_request(gpointer data) {
  auto request = *static_cast<std::shared_ptr<Request>*>(data);
  request->work();
  {
    std::lock_guard lock(*request->mutex);
    request->done = true;
  }
  request->finished->notify_all();
  return G_SOURCE_REMOVE;
}

void free_request(gpointer data) { delete static_cast<std::shared_ptr<Request>*>(data); }

}  // namespace

bool UiThread::run_and_wait(std::function<void()> work) {
  GMainContext* ui = g_main_context_default();
  if (g_main_context_is_owner(ui)) {
    work();
    return true;
  }
  // The request points at this object's mutex and condition variable, so run_request signals the
  // same variable the caller waits on below.
  auto request = std::make_shared<Request>(Request{std::move(work), false, &mutex_, &done_});
  {
    std::lock_guard lock(mutex_);
    if (shutting_down_) return false;
  }
  g_main_context_invoke_full(ui, G_PRIORITY_DEFAULT, run_request, new std::shared_ptr<Request>(request),
                             free_request);
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wakeups, and shut_down also ends the wait.
  done_.wait(lock, [&] { return request->done || shutting_down_; });
  return request->done;
}

void UiThread::shut_down() {
  {
    std::lock_guard lock(mutex_);
    shutting_down_ = true;
  }
  done_.notify_all();
}

}  // namespace cvn

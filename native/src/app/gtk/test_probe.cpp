/*
 * Runs the probe script in the page and prints what it returns. attach connects load-changed with
 * a pointer to probed_, so the script starts on the first finished load only. The result, or the
 * failure message, is printed to standard output as one "cvn-probe:" or "cvn-probe-failed:" line.
 * attach also registers a SIGUSR1 source that closes whatever window the caller's slot holds when
 * the signal arrives; detach removes that source.
 */
#include "app/gtk/test_probe.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/linux/glib_handle.hpp"

namespace cvn {
namespace {

// Waits up to 100 rounds of 100 ms (about 10 s) for the root element to get children. It then
// returns one JSON string: the page state, the window.open outcome, the answers to a known and a
// differently cased command name, and a save, load, clear, load sequence.
constexpr const char* kProbeScript = R"js(
const root = document.getElementById("root");
for (let i = 0; i < 100 && root && root.childElementCount === 0; i++) {
  await new Promise((resolve) => setTimeout(resolve, 100));
}
const outcome = async (name) => {
  try {
    return { resolved: await window.__CVN_DESKTOP__.invoke(name, {}) };
  } catch (error) {
    return { rejected: error, type: typeof error };
  }
};
const outcome2 = (name, args) =>
  window.__CVN_DESKTOP__.invoke(name, args).then(
    (value) => (value && value.access_token) || value,
    (error) => "rejected: " + error);
// A payment link opens outside the window; the page gets no second window.
const opened = window.open("https://pay.example/order/1?x=1", "_blank", "noopener,noreferrer");
return JSON.stringify({
  opened: opened === null ? "null" : typeof opened,
  href: location.href,
  title: document.title,
  rendered: root ? root.childElementCount : -1,
  text: document.body ? document.body.innerText.slice(0, 120) : "",
  bridge: typeof window.__CVN_DESKTOP__,
  load_session: await outcome("load_session"),
  unknown: await outcome("Load_Session"),
  // Back to back and not awaited one by one: the answers must still come in this order.
  round_trip: await Promise.all([
    outcome2("save_session", { apiBase: "x", accessToken: " probe ", email: "probe@example.com" }),
    outcome2("load_session", {}),
    outcome2("clear_session", {}),
    outcome2("load_session", {}),
  ]),
});
)js";

// A null value means the call failed, and error then holds the message; the flush makes the line
// visible at once even when standard output is a buffered pipe.
void on_probe_done(GObject* view, GAsyncResult* result, gpointer) {
  error_handle error;
  object_handle<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
  if (!value) {
    std::printf("cvn-probe-failed: %s\n", error->message);
  } else {
    text_handle text(jsc_value_to_string(value.get()));
    std::printf("cvn-probe: %s\n", text.get());
  }
  std::fflush(stdout);
}

// data is the object's probed_ flag, set before the call so that later loads (reloads,
// navigations) never start a second run.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* probed = static_cast<bool*>(data);
  if (event != WEBKIT_LOAD_FINISHED || *probed) return;
  *probed = true;
  // Length -1 means the body ends at its nul; there are no arguments, the default world is used,
  // and there is no source URI or cancellable.
  webkit_web_view_call_async_javascript_function(view, kProbeScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_probe_done, nullptr);
}

// Reads through the slot at signal time, so it closes whatever window the owner has stored by
// then; while the slot is null the signal does nothing. G_SOURCE_CONTINUE keeps handling later
// signals until detach removes the source.
gboolean close_on_signal(gpointer data) {
  GtkWidget* window = *static_cast<GtkWidget* const*>(data);
  if (window != nullptr) gtk_window_close(GTK_WINDOW(window));
  return G_SOURCE_CONTINUE;
}

}  // namespace

// Any non-empty value counts, not only "1".
bool TestProbe::requested() {
  const char* probe = std::getenv("CVN_TEST_PROBE");
  return probe != nullptr && *probe != '\0';
}

void TestProbe::report_presented() {
  std::printf("cvn-present\n");
  std::fflush(stdout);
}

// The handler keeps &probed_, so this object must stay at its address while the view can still
// emit load-changed.
void TestProbe::attach(WebKitWebView* view, GtkWidget* const* window) {
  window_ = window;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &probed_);
  // The cast only fits the gpointer parameter; close_on_signal reads through it as const.
  close_signal_ = g_unix_signal_add(SIGUSR1, close_on_signal, const_cast<GtkWidget**>(window_));
}

// The check avoids passing id 0 to glib; the reset makes a second detach do nothing.
void TestProbe::detach() {
  if (close_signal_ != 0) g_source_remove(close_signal_);
  close_signal_ = 0;
}

}  // namespace cvn

#pragma once
// Test builds only (CVN_ALLOW_AUTOMATION): CVN_TEST_PROBE=1 makes the window report, once the
// page has loaded, what the page shows and how `load_session` answered through the injected
// bridge, log every command and every link sent outside and every hand-over from a second
// start, and close itself on SIGUSR1. The window smoke and single instance tests rely on it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace cvn {

class TestProbe {
 public:
  // Whether this run asked for the probe.
  static bool requested();

  // Logs that a later start of the client handed over and the window was brought forward.
  static void report_presented();

  // Runs the probe script once the view's first page has loaded; SIGUSR1 closes the window.
  void attach(WebKitWebView* view, GtkWidget* const* window);
  void detach();

 private:
  GtkWidget* const* window_ = nullptr;
  bool probed_ = false;
  guint close_signal_ = 0;
};

}  // namespace cvn

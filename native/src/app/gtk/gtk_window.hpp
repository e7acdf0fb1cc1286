#pragma once
// The application window on Linux: GTK3 with a WebKitGTK view showing the embedded page
// (scheme_server), the page's script bridge (bridge_endpoint) and the worker thread that runs
// the commands; test builds add automation and the test probe.
#include <functional>
#include <string_view>

#include "app/bridge_message.hpp"
#include "app/embedded_assets.hpp"
#include "app/gtk/bridge_endpoint.hpp"
#include "base/result.hpp"
#include "platform/machine.hpp"

namespace cvn {

inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kPageOrigin = "app://localhost";

struct WindowDescription {
  const assets::EmbeddedTable& page;
  std::string_view icon_png;
  HomeDirectory& home;  // for the application handle's directories
  CommandDispatcher dispatch;
  // Called on the GTK thread once the window is gone, before the command under way is waited
  // for: it makes that command give up (an HTTP request, an installation) so the process ends.
  std::function<void()> stop_work;
};

// Links the page opens in a new browsing context leave the window for the system's handler
// when they are web or mail links; anything else (the app's own scheme, file:, javascript:)
// is not opened at all.
bool opens_in_system_browser(std::string_view uri);

// Whether the view itself may go to `uri`: only to the application's own page (`page_origin`
// ends with "/"). Everything else is not loaded in the window at all.
bool stays_in_window(std::string_view uri, std::string_view page_origin);

// Opens the window and runs the event loop until the window is closed. Fails with the
// description of a start-up failure.
Result<void> run_window(const WindowDescription& description);

}  // namespace cvn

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
};

// Links the page opens in a new browsing context leave the window for the system's handler
// when they are web or mail links; anything else (the app's own scheme, file:, javascript:)
// is not opened at all.
bool opens_in_system_browser(std::string_view uri);

// Opens the window and runs the event loop until the window is closed. Fails with the
// description of a start-up failure.
Result<void> run_window(const WindowDescription& description);

}  // namespace cvn

// The application: one window showing the embedded page, whose script bridge reaches the
// command table. Takes no command-line arguments.
#include <iostream>

#include "app/commands.hpp"
#include "app/embedded_assets.hpp"
#include "app/gtk/gtk_window.hpp"
#include "platform/real_machine.hpp"

int main() {
  cvn::RealBackends backends;
  cvn::WindowDescription description{
      cvn::assets::embedded_page(), cvn::assets::window_icon_png(), backends.home,
      [&backends](const cvn::bridge::BridgeRequest& request, cvn::AppHandle& app,
                  const cvn::CommandHooks& hooks) {
        cvn::Machine machine = backends.machine_with(app);
        auto answer = cvn::handle_command(request.name, request.args_json,
                                          request.bytes_payload, machine, hooks);
        return cvn::bridge::reply_for(request.name, answer);
      },
      // The window closed: the provider request under way ends now instead of at its time-out.
      // A runtime installation under way is stopped through the bridge's cancel flag.
      [&backends] { backends.http.cancel_all(); }};
  auto outcome = cvn::run_window(description);
  if (!outcome) {
    std::cerr << "error while running Corvane: " << outcome.error() << std::endl;
    return 1;
  }
  return 0;
}

// cvn-invoke COMMAND [JSON-ARGS]: runs one command of the application's command table with the
// real machine and no window. Prints the JSON result (exit 0) or the error text on standard
// error (exit 1). It has no code of its own for any command.
#include <iostream>
#include <string>

#include "app/bridge_message.hpp"
#include "app/commands.hpp"
#include "platform/linux/gtk_app_handle.hpp"
#include "platform/real_machine.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: cvn-invoke COMMAND [JSON-ARGS]" << std::endl;
    return 2;
  }
  const std::string name = argv[1];
  const std::string args = argc == 3 ? argv[2] : "{}";

  cvn::RealBackends backends;
  cvn::HeadlessAppHandle app(backends.home);
  cvn::Machine machine = backends.machine_with(app);
  auto reply = cvn::bridge::reply_for(name, cvn::handle_command(name, args, false, machine));
  if (!reply.ok) {
    std::cerr << reply.text << std::endl;
    return 1;
  }
  std::cout << reply.text << std::endl;
  return 0;
}

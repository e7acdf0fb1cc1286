#pragma once
// The native command table the page calls through the window's script bridge (and cvn-invoke).
#include <atomic>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/machine.hpp"

namespace cvn {

struct CommandAnswer {
  bool handled = false;  // false: the name is none of the table's; answer command_not_found_text(name)
  bool ok = false;       // true: json is the result; false: json is the error text as a JSON string
  std::string json;      // compact JSON text
};

// The answer for an operation's outcome: its value as compact JSON, or its error text as a JSON
// string. A value that cannot be written (text that is not UTF-8) answers with the writer's
// description of the fault.
CommandAnswer answer_result(const Result<nlohmann::ordered_json>& result);

// "Command {name} not found"
std::string command_not_found_text(const std::string& name);

// What a running command may use besides the machine. Both may be left empty (cvn-invoke
// prints nothing for events).
struct CommandHooks {
  // Takes an event's JSON text for the page (desktop_events.hpp), on the command's thread.
  std::function<void(const std::string& event_json)> emit_event;
  // Set from any thread to stop a long command (a runtime installation) early.
  const std::atomic<bool>* cancel = nullptr;
};

// args_json: the JSON text of the argument object the page sent; bytes_payload: the page sent raw
// bytes instead. Never throws. Runs the command synchronously on the calling thread.
CommandAnswer handle_command(const std::string& name, const std::string& args_json, bool bytes_payload,
                             Machine& machine, const CommandHooks& hooks = {});

}  // namespace cvn

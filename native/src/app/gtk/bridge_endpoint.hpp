#pragma once
// The native end of the page's script bridge: a message is checked for the page's origin,
// parsed, run on the command worker and answered. Nothing here touches GTK or WebKit, so the
// whole path runs in tests with a fake in place of the view's reply.
#include <functional>
#include <optional>
#include <string>

#include "app/bridge_message.hpp"
#include "app/serial_worker.hpp"
#include "platform/machine.hpp"

namespace cvn {

// Answers one request from the page. Called on the command worker thread, one at a time, with
// the window's application handle.
using CommandDispatcher = std::function<bridge::BridgeReply(const bridge::BridgeRequest&, AppHandle&)>;

// Delivers one answer to the page; called once per message, on the worker thread for commands
// and at once for a message that never reaches it.
using ReplyPoster = std::function<void(const bridge::BridgeReply&)>;

class BridgeEndpoint {
 public:
  // `log_commands`: test builds print "cvn-command: {name} ok|error" for each command.
  BridgeEndpoint(std::string page_origin, CommandDispatcher dispatch, AppHandle& app, SerialWorker& worker,
                 bool log_commands = false);

  // `page_uri`: what the view shows (nullptr when nothing); `text`: the message when it is a
  // string, nullopt for any other value.
  void receive(const char* page_uri, std::optional<std::string> text, ReplyPoster reply);

 private:
  bridge::BridgeReply dispatch(const std::optional<std::string>& text);

  std::string page_origin_;
  CommandDispatcher dispatch_;
  AppHandle& app_;
  SerialWorker& worker_;
  bool log_commands_;
};

}  // namespace cvn

#pragma once
// The native end of the page's script bridge: a message is checked for the page's origin and
// the launch key, parsed, run on the command worker and answered. Nothing here touches GTK or WebKit, so the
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

// A fresh random key for one launch (64 hex digits). Only the script injected into the top
// frame knows it, so a frame or a page the view was led to cannot post a message that counts.
std::string new_launch_key();

class BridgeEndpoint {
 public:
  // `launch_key`: what every message must start with, followed by a line feed and the JSON text.
  // `log_commands`: test builds print "cvn-command: {name} ok|error" for each command.
  BridgeEndpoint(std::string page_origin, std::string launch_key, CommandDispatcher dispatch, AppHandle& app,
                 SerialWorker& worker, bool log_commands = false);

  // `page_uri`: what the view shows (nullptr when nothing); `text`: the message when it is a
  // string, nullopt for any other value. A message from elsewhere than the page, or without
  // the launch key, runs nothing and is refused at once with "this page may not call the
  // desktop" (the refusal tells a foreign frame nothing it could use).
  void receive(const char* page_uri, std::optional<std::string> text, ReplyPoster reply);

 private:
  bridge::BridgeReply dispatch(const std::string& text);

  std::string page_origin_;
  std::string launch_key_;
  CommandDispatcher dispatch_;
  AppHandle& app_;
  SerialWorker& worker_;
  bool log_commands_;
};

}  // namespace cvn

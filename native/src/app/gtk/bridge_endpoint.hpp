#pragma once
// The native end of the page's script bridge: a message is checked for the page's origin and
// the launch key, parsed, run on the command worker and answered. Nothing here touches GTK or WebKit, so the
// whole path runs in tests with a fake in place of the view's reply.
#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "app/bridge_message.hpp"
#include "app/commands.hpp"
#include "app/serial_worker.hpp"
#include "platform/machine.hpp"

namespace cvn {

// Answers one request from the page. Called on the command worker thread, one at a time, with
// the window's application handle and hooks whose events reach the page while the command runs.
using CommandDispatcher =
    std::function<bridge::BridgeReply(const bridge::BridgeRequest&, AppHandle&, const CommandHooks&)>;

// Delivers one event's JSON text to the page (desktop_events.hpp); called on the worker thread
// while a command runs, so before that command's reply.
using EventPoster = std::function<void(const std::string& event_json)>;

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
  // `events`: where the commands' events go; none are sent without it.
  BridgeEndpoint(std::string page_origin, std::string launch_key, CommandDispatcher dispatch, AppHandle& app,
                 SerialWorker& worker, bool log_commands = false, EventPoster events = {});

  // `page_uri`: what the view shows (nullptr when nothing); `text`: the message when it is a
  // string, nullopt for any other value. A message from elsewhere than the page, or without
  // the launch key, runs nothing and is refused at once with "this page may not call the
  // desktop" (the refusal tells a foreign frame nothing it could use).
  void receive(const char* page_uri, std::optional<std::string> text, ReplyPoster reply);

  // The window is closing: a long command under way (a runtime installation) gives up.
  void stop() { stopping_ = true; }

 private:
  bridge::BridgeReply dispatch(const std::string& text);

  std::string page_origin_;
  std::string launch_key_;
  CommandDispatcher dispatch_;
  AppHandle& app_;
  SerialWorker& worker_;
  bool log_commands_;
  EventPoster events_;
  std::atomic<bool> stopping_{false};
};

}  // namespace cvn

/*
 * Guards page messages. receive checks the page URI against the origin prefix and answers refused
 * messages at once. Otherwise it queues dispatch on the serial worker, which parses the text, runs
 * the command dispatcher with the application handle and hands the reply to the poster.
 */
#include "app/gtk/bridge_endpoint.hpp"

#include <cstdio>
#include <exception>
#include <string_view>

namespace cvn {

BridgeEndpoint::BridgeEndpoint(std::string page_origin, CommandDispatcher dispatch, AppHandle& app,
                               SerialWorker& worker, bool log_commands)
    : page_origin_(std::move(page_origin)),
      dispatch_(std::move(dispatch)),
      app_(app),
      worker_(worker),
      log_commands_(log_commands) {}

void BridgeEndpoint::receive(const char* page_uri, std::optional<std::string> text, ReplyPoster reply) {
  // Only the application's own page may reach native code, never a site it navigated to.
  if (page_uri == nullptr || std::string_view(page_uri).substr(0, page_origin_.size()) != page_origin_) {
    reply({false, "this page may not call the desktop"});
    return;
  }
  // The endpoint must outlive the queued task; text and reply are moved in so the task owns them.
  worker_.post([this, text = std::move(text), reply = std::move(reply)] { reply(dispatch(text)); });
}

bridge::BridgeReply BridgeEndpoint::dispatch(const std::optional<std::string>& text) {
  if (!text) return {false, "invalid bridge message: not JSON text"};
  auto request = bridge::parse_message(*text);
  if (!request) return {false, request.error()};
  bridge::BridgeReply reply;
  try {
    reply = dispatch_(*request, app_);
  } catch (const std::exception& error) {
    reply = {false, std::string("internal error: ") + error.what()};
  }
  if (log_commands_) {
    std::printf("cvn-command: %s %s\n", request->name.c_str(), reply.ok ? "ok" : "error");
    std::fflush(stdout);
  }
  return reply;
}

}  // namespace cvn

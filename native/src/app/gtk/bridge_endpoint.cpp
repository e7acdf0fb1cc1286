#include "app/gtk/bridge_endpoint.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string_view>

namespace cvn {
namespace {

constexpr std::string_view kRefused = "this page may not call the desktop";

// Compares without stopping at the first difference, so timing tells nothing about the key.
bool same_key(std::string_view given, std::string_view key) {
  if (given.size() != key.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ key[i]);
  }
  return difference == 0;
}

}  // namespace

std::string new_launch_key() {
  unsigned char bytes[32];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random bytes for the bridge key");
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (const unsigned char byte : bytes) {
    key += kHex[byte >> 4];
    key += kHex[byte & 0x0f];
  }
  return key;
}

BridgeEndpoint::BridgeEndpoint(std::string page_origin, std::string launch_key, CommandDispatcher dispatch,
                               AppHandle& app, SerialWorker& worker, bool log_commands, EventPoster events)
    : page_origin_(std::move(page_origin)),
      launch_key_(std::move(launch_key)),
      dispatch_(std::move(dispatch)),
      app_(app),
      worker_(worker),
      log_commands_(log_commands),
      events_(std::move(events)) {}

void BridgeEndpoint::receive(const char* page_uri, std::optional<std::string> text, ReplyPoster reply) {
  // Only the application's own page may reach native code, never a site it navigated to.
  if (page_uri == nullptr || std::string_view(page_uri).substr(0, page_origin_.size()) != page_origin_) {
    reply({false, std::string(kRefused)});
    return;
  }
  // The view shows the page, but the message may come from a frame inside it: only the
  // injected script, which keeps the key to itself, can prefix it.
  const std::size_t key_size = launch_key_.size();
  if (!text || key_size == 0 || text->size() <= key_size || (*text)[key_size] != '\n' ||
      !same_key(std::string_view(*text).substr(0, key_size), launch_key_)) {
    reply({false, std::string(kRefused)});
    return;
  }
  worker_.post([this, message = text->substr(key_size + 1), reply = std::move(reply)] {
    reply(dispatch(message));
  });
}

bridge::BridgeReply BridgeEndpoint::dispatch(const std::string& text) {
  auto request = bridge::parse_message(text);
  if (!request) return {false, request.error()};
  bridge::BridgeReply reply;
  CommandHooks hooks;
  hooks.emit_event = events_;
  hooks.cancel = &stopping_;
  try {
    reply = dispatch_(*request, app_, hooks);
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

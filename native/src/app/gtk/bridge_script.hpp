#pragma once
// The script injected into the page at document start: the page's one way into the native side.
#include <string_view>

namespace cvn::bridge {

// Name of the script message handler the script posts to.
inline constexpr std::string_view kMessageHandlerName = "cvn";

// window.__CVN_DESKTOP__.invoke(name, args) posts the JSON text {"name", "args"} (or
// {"name", "bytes": true} when the page hands over raw bytes) and answers with a promise that
// resolves with the parsed JSON result or rejects with the error text as a plain string.
// JSON text travels both ways because member order is not kept across the message channel.
inline constexpr std::string_view kBridgeScript = R"js((() => {
  if (window.__CVN_DESKTOP__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.cvn;
  const asText = (error) =>
    typeof error === "string" ? error : error && error.message !== undefined ? String(error.message) : String(error);
  const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  const invoke = (name, args) => {
    if (!handler) return Promise.reject("the desktop bridge is not available");
    let message;
    try {
      message = isBytes(args)
        ? JSON.stringify({ name: String(name), bytes: true })
        : JSON.stringify({ name: String(name), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(asText(error));
    }
    return handler.postMessage(message).then(
      (reply) => JSON.parse(reply),
      (error) => { throw asText(error); });
  };
  Object.defineProperty(window, "__CVN_DESKTOP__", {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)js";

}  // namespace cvn::bridge

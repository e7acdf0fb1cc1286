#pragma once
// The script injected into the page at document start: the page's one way into the native side.
#include <string>
#include <string_view>

namespace cvn::bridge {

// Name of the script message handler the script posts to.
inline constexpr std::string_view kMessageHandlerName = "cvn";

// window.__CVN_DESKTOP__.invoke(name, args) posts the launch key, a line feed and the JSON text
// {"name", "args"} (or {"name", "bytes": true} when the page hands over raw bytes) and answers
// with a promise that resolves with the parsed JSON result or rejects with the error text as a
// plain string. JSON text travels both ways because member order is not kept across the message
// channel. The key lives only in this closure: nothing on the page can read it back.
inline constexpr std::string_view kKeyPlaceholder = "@LAUNCH_KEY@";
inline constexpr std::string_view kBridgeScript = R"js((() => {
  const key = "@LAUNCH_KEY@";
  if (window.__CVN_DESKTOP__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.cvn;
  // Taken before any page script runs, so a replaced postMessage never sees the key.
  const post = handler ? handler.postMessage.bind(handler) : null;
  const asText = (error) =>
    typeof error === "string" ? error : error && error.message !== undefined ? String(error.message) : String(error);
  const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  const invoke = (name, args) => {
    if (!post) return Promise.reject("the desktop bridge is not available");
    let message;
    try {
      message = isBytes(args)
        ? JSON.stringify({ name: String(name), bytes: true })
        : JSON.stringify({ name: String(name), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(asText(error));
    }
    return post(key + "\n" + message).then(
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

// The script for one launch; `launch_key` is hex digits only, so it needs no quoting.
inline std::string bridge_script(std::string_view launch_key) {
  std::string script(kBridgeScript);
  script.replace(script.find(kKeyPlaceholder), kKeyPlaceholder.size(), launch_key);
  return script;
}

}  // namespace cvn::bridge

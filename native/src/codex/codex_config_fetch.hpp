#pragma once
// The one request the native side makes of the service: the signed-in user's Codex provider
// configuration (GET {api base}/client/codex-config).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/machine.hpp"

namespace cvn {

struct CodexConfigResponse {
  std::string base_url;
  std::string api_key;
  // Absent (or null in the answer): the caller's default applies. An empty string is a value.
  std::optional<std::string> env_key;
  std::optional<std::string> model;
  std::optional<std::string> model_provider;
};

inline constexpr std::chrono::milliseconds kCodexConfigTimeout{30000};
// A longer answer is refused while it arrives: "read Codex config response: response too large".
inline constexpr std::size_t kCodexConfigBodyLimit = 1024 * 1024;

// One request through a fresh client, no retry. Error texts: "login session is required",
// "request Codex config: {error}", "read Codex config response: {error}",
// "Codex config HTTP {status}: {body}", "decode Codex config: {error}".
Result<CodexConfigResponse> fetch_codex_config(HttpClient& http, const std::string& api_base,
                                               const std::string& access_token,
                                               std::chrono::milliseconds timeout = kCodexConfigTimeout);

// The JSON answer: keys in any order, unknown keys ignored, a repeated key refused, null for an
// optional key counts as absent. The failure is the reader's description with line and column.
Result<CodexConfigResponse> decode_codex_config(std::string_view body);

// "401 Unauthorized"; a code without a registered reason phrase gets "<unknown status code>".
std::string http_status_text(long code);

}  // namespace cvn

#pragma once
// Names and values more than one layer relies on, kept in one place so they cannot drift apart.
#include <string>
#include <string_view>

namespace cvn {

// The model provider id the client writes into config.toml and looks for when reporting.
inline constexpr std::string_view kProviderId = "corvane";

// Where programs are looked up when the client has no PATH at all (execvp's fallback too).
inline constexpr std::string_view kDefaultSearchPath = "/usr/bin:/bin";

// The system's program directories (Homebrew's and the local ones first), searched before the
// user's PATH by the runtime manager, the codex shim and the Codex terminal.
inline constexpr std::string_view kSystemSearchPath = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

// The compiled-in service address, trimmed of white space and of every trailing "/".
std::string build_api_base();
std::string normalize_api_base(std::string_view configured);

}  // namespace cvn

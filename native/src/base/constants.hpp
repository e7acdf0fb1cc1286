#pragma once
// Names and values more than one layer relies on, kept in one place so they cannot drift apart.
#include <string>
#include <string_view>

namespace cvn {

// The model provider id the client writes into config.toml and looks for when reporting.
inline constexpr std::string_view kProviderId = "corvane";

// The compiled-in service address, trimmed of white space and of every trailing "/".
std::string build_api_base();
std::string normalize_api_base(std::string_view configured);

}  // namespace cvn

#pragma once
// The Codex CLI's configuration home: `.codex` in the user's home directory.
#include <string_view>

#include "platform/machine.hpp"

namespace cvn {

// The file that exports the service API key to the shell; removed at sign-out.
inline constexpr std::string_view kEnvFileName = "corvane.env";
// The default name of the exported variable (also a credential-store account cleared at sign-out).
inline constexpr std::string_view kApiKeyVariable = "CVN_API_KEY";

// Only computes the path: never creates, checks or reads the directory.
// Fails with "cannot locate home directory".
Result<fs::path> codex_dir(Machine& machine);

}  // namespace cvn

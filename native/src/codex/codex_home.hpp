#pragma once
// The Codex CLI's configuration home: `.codex` in the user's home directory.
#include <string_view>

#include "base/files.hpp"
#include "platform/machine.hpp"

namespace cvn {

// The file that exports the service API key to the shell; removed at sign-out.
inline constexpr std::string_view kEnvFileName = "corvane.env";
// The default name of the exported variable (also a credential-store account cleared at sign-out).
inline constexpr std::string_view kApiKeyVariable = "CVN_API_KEY";

// The lock file in the Codex home. Every read-modify-write of config.toml and auth.json (and a
// restore of both) holds its lock, so two clients, or two windows, cannot interleave.
inline constexpr std::string_view kLockFileName = ".corvane.lock";

// Only computes the path: never creates, checks or reads the directory.
// Fails with "cannot locate home directory".
Result<fs::path> codex_dir(Machine& machine);

// Waits for the lock of the Codex home `dir` (which must exist). Fails with "lock Codex home: {error}".
Result<FileLock> lock_codex_home(const fs::path& dir);

}  // namespace cvn

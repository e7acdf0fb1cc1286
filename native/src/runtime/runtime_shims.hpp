#pragma once
// The texts of the bin/node and bin/codex command shims.
#include <filesystem>
#include <string>

namespace cvn {

// Both embed the runtime directory byte for byte, single-quoted for the shell.
std::string node_shim_text(const std::filesystem::path& runtime_dir);
std::string codex_shim_text(const std::filesystem::path& runtime_dir);

}  // namespace cvn

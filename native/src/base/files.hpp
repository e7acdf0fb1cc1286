#pragma once
// Small file-system helpers whose failures carry the operating system's description.
#include <filesystem>
#include <string>
#include <system_error>

#include "base/result.hpp"

namespace cvn::runtime_io {

namespace fs = std::filesystem;

// "Permission denied (os error 13)"
std::string os_error_text(const std::error_code& error);
std::string os_error_text(int errno_value);

// Existence is the readability of a path's metadata (following symbolic links).
bool metadata_readable(const fs::path& path);

Result<std::string> read_whole_file(const fs::path& path);
// Creates or truncates the file and writes the text whole.
Result<void> write_whole_file(const fs::path& path, const std::string& text);

}  // namespace cvn::runtime_io

#pragma once
// Unpacks the shipped ZIP archive, keeping every entry's permission bits.
#include <filesystem>
#include <optional>
#include <string>

namespace cvn {

struct UnpackFailure {
  // false: the archive could not be opened at all; true: unpacking began and then failed.
  bool started = false;
  std::string description;
};

// Entries with absolute names or ".." components are refused rather than written outside
// `target`. nullopt on success.
std::optional<UnpackFailure> unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& target);

}  // namespace cvn

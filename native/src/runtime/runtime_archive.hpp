#pragma once
// Unpacks the shipped ZIP archive, keeping every entry's permission bits.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace cvn {

// The most an offline runtime may unpack to, in all and for any one entry. A real one is a
// few hundred MiB; the bound keeps a broken or hostile archive from filling the disk.
inline constexpr std::uint64_t kRuntimeSizeLimit = std::uint64_t{2} << 30;

struct UnpackOptions {
  std::uint64_t size_limit = kRuntimeSizeLimit;
  // Checked before each entry and each block; when set, unpacking stops.
  const std::atomic<bool>* cancel = nullptr;
  // Bytes written so far and the total the archive declares, after each block.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

struct UnpackFailure {
  // false: the archive could not be opened at all; true: unpacking began and then failed.
  bool started = false;
  bool cancelled = false;
  std::string description;
};

// Entries with absolute names or ".." components are refused rather than written outside
// `target`. The sizes the archive declares are checked against the limit before anything is
// written, and each entry must hold exactly the bytes it declares. `target` must be given by
// its real path: no component of it may be a symbolic link. nullopt on success.
std::optional<UnpackFailure> unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& target,
                                        const UnpackOptions& options = {});

}  // namespace cvn

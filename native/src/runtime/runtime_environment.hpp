#pragma once
// What the runtime manager takes from the process it runs in: where system commands are looked
// up, the client's own PATH, the time limit of each probe and the build-time source tree (the
// second place to look for the shipped bundle). The client uses its own process; tests point
// these at fixtures so the machine's own programs and bundle stay out of the way.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/constants.hpp"

namespace cvn {

// Searched before the client's PATH.
inline constexpr std::string_view kFixedLookupDirs = kSystemSearchPath;

struct RuntimeEnvironment {
  std::string fixed_lookup_dirs;           // searched before the client's PATH
  std::optional<std::string> client_path;  // the client's PATH, absent when unset
  // A probe that runs longer is killed and counts as failed, so a hanging program cannot
  // hang the client.
  std::chrono::milliseconds probe_limit{10000};
  std::filesystem::path build_source_dir;

  static RuntimeEnvironment of_this_process();
};

}  // namespace cvn

#pragma once
// Starts programs directly (no shell) with posix_spawn / fork-exec.
#include "platform/machine.hpp"

namespace cvn {

class PosixProcessRunner : public ProcessRunner {
 public:
  Result<ProcessOutcome> run(const ProcessSpec& spec) override;
  Result<ProcessOutcome> run_inheriting(const ProcessSpec& spec) override;
  Result<void> spawn_detached(const ProcessSpec& spec) override;
};

// The first executable regular file named `program` along the ':'-separated `search_path`
// (an empty element means the working directory). A name with a '/' is taken as it is.
// nullopt when nothing matches.
std::optional<std::string> find_program(const std::string& program, const std::string& search_path);

}  // namespace cvn

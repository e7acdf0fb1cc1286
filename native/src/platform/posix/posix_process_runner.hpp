#pragma once
// Starts programs directly (no shell) with posix_spawn / fork-exec.
#include "base/program_lookup.hpp"
#include "platform/machine.hpp"

namespace cvn {

class PosixProcessRunner : public ProcessRunner {
 public:
  Result<ProcessOutcome> run(const ProcessSpec& spec) override;
  Result<ProcessOutcome> run_inheriting(const ProcessSpec& spec) override;
  Result<void> spawn_detached(const ProcessSpec& spec) override;
};

}  // namespace cvn

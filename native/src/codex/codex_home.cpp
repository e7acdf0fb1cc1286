#include "codex/codex_home.hpp"

namespace cvn {

Result<fs::path> codex_dir(Machine& machine) {
  auto home = machine.home.home();
  if (!home) return home.failure();
  return *home / ".codex";
}

}  // namespace cvn

/*
 * Finds the Codex home under the user's home directory and takes its lock file, prefixing lock
 * failures with Codex wording.
 */
#include "codex/codex_home.hpp"

namespace cvn {

Result<fs::path> codex_dir(Machine& machine) {
  auto home = machine.home.home();
  if (!home) return home.failure();
  return *home / ".codex";
}

Result<FileLock> lock_codex_home(const fs::path& dir) {
  auto lock = lock_file(dir / std::string(kLockFileName), ErrorWording::plain);
  if (!lock) return fail("lock Codex home: " + lock.error());
  return lock;
}

}  // namespace cvn

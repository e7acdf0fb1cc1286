/*
 * Builds the text of the two POSIX shell shims. Each shim first assigns the runtime directory to
 * CVN_RUNTIME and then runs the program from that directory, so moving the runtime only requires
 * rewriting the shims.
 */
#include "runtime/runtime_shims.hpp"

#include "base/constants.hpp"
#include "base/text.hpp"

namespace cvn {

namespace {
std::string runtime_line(const std::filesystem::path& runtime_dir) {
  // Single-quoting keeps spaces, quotes and other shell characters in the directory from being
  // interpreted when the shim runs.
  return "CVN_RUNTIME=" + shell_single_quote(runtime_dir.native()) + "\n";
}
}  // namespace

std::string node_shim_text(const std::filesystem::path& runtime_dir) {
  return "#!/bin/sh\n" + runtime_line(runtime_dir) + "exec \"$CVN_RUNTIME/node/bin/node\" \"$@\"\n";
}

std::string codex_shim_text(const std::filesystem::path& runtime_dir) {
  // The codex shim sources ~/.codex/corvane.env when that file exists, puts the managed node
  // directory and the system search path ahead of PATH, and runs codex.js with the managed node
  // when it is executable, otherwise with whatever node PATH finds.
  return "#!/bin/sh\n" + runtime_line(runtime_dir) +
         "if [ -f \"$HOME/.codex/corvane.env\" ]; then\n"
         "  . \"$HOME/.codex/corvane.env\"\n"
         "fi\n"
         "export PATH=\"$CVN_RUNTIME/node/bin:" +
         std::string(kSystemSearchPath) +
         ":$PATH\"\n"
         "if [ -x \"$CVN_RUNTIME/node/bin/node\" ]; then\n"
         "  exec \"$CVN_RUNTIME/node/bin/node\" \"$CVN_RUNTIME/codex/node_modules/@openai/codex/bin/codex.js\" \"$@\"\n"
         "fi\n"
         "exec node \"$CVN_RUNTIME/codex/node_modules/@openai/codex/bin/codex.js\" \"$@\"\n";
}

}  // namespace cvn

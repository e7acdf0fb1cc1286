/*
 * Builds the osascript arguments that bring Terminal forward and run one command line, quoted as
 * an AppleScript string literal.
 */
#include "platform/terminal_launcher.hpp"

namespace cvn {

std::string applescript_string_literal(std::string_view text) {
  std::string doubled;
  for (const char c : text) {
    if (c == '\\') doubled += '\\';
    doubled += c;
  }
  std::string out = "\"";
  // Quotes are escaped only after backslashes are doubled, so the added escapes are not doubled
  // again: a\"b becomes "a\\\"b".
  for (const char c : doubled) {
    if (c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::vector<std::string> osascript_arguments(std::string_view command_line) {
  return {"-e", "tell application \"Terminal\" to activate", "-e",
          "tell application \"Terminal\" to do script " + applescript_string_literal(command_line)};
}

}  // namespace cvn

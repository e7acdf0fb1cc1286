#pragma once
// Text helpers shared by the native side: trimming, shell quoting, paths as display text.
#include <filesystem>
#include <string>
#include <string_view>

namespace cvn {

// Removes characters of the Unicode White_Space set (tab, line feed, vertical tab, form feed,
// carriage return, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000) from both ends of UTF-8 text. Invalid byte sequences are never white space
// and are kept as they are.
std::string trim_unicode_whitespace(std::string_view text);

// True when the text is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Encloses text in single quotes for a POSIX shell; each ' inside becomes '\''.
std::string shell_single_quote(std::string_view text);

// The path as UTF-8 text; every invalid byte sequence becomes one U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace cvn

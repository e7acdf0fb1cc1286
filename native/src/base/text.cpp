#include "base/text.hpp"

#include <cstdint>

namespace cvn {
namespace {

// One step of UTF-8 decoding at `pos`. On success `length` covers the whole character; on
// failure `length` covers the maximal prefix of a well-formed sequence (at least one byte),
// which is what one replacement character stands for.
struct Decoded {
  bool valid = false;
  char32_t code_point = 0;
  std::size_t length = 1;
};

Decoded decode_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return {true, lead, 1};

  std::size_t needed = 0;
  char32_t code_point = 0;
  // Bounds of the first continuation byte exclude overlong forms, surrogates and > U+10FFFF.
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {false, 0, 1};
  }

  for (std::size_t i = 1; i <= needed; ++i) {
    if (pos + i >= text.size()) return {false, 0, i};
    const std::uint8_t next = byte(pos + i);
    const std::uint8_t lo = i == 1 ? low : 0x80;
    const std::uint8_t hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi) return {false, 0, i};
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {true, code_point, needed + 1};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Length of the white-space character that ends text[0, end), or 0 when it is not one.
std::size_t trailing_white_space_length(std::string_view text, std::size_t end) {
  // A character is at most four bytes; find where the last one starts.
  for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
    const std::size_t start = end - length;
    const auto lead = static_cast<std::uint8_t>(text[start]);
    if ((lead & 0xC0) == 0x80) continue;  // a continuation byte: step further back
    const Decoded decoded = decode_at(text.substr(0, end), start);
    if (decoded.valid && decoded.length == length && is_white_space(decoded.code_point)) {
      return length;
    }
    return 0;
  }
  return 0;
}

}  // namespace

std::string trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded decoded = decode_at(text, begin);
    if (!decoded.valid || !is_white_space(decoded.code_point)) break;
    begin += decoded.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t length = trailing_white_space_length(text, end);
    if (length == 0) break;
    end -= length;
  }
  return std::string(text.substr(begin, end - begin));
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded decoded = decode_at(text, pos);
    if (!decoded.valid) return false;
    pos += decoded.length;
  }
  return true;
}

std::string shell_single_quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded decoded = decode_at(bytes, pos);
    if (decoded.valid) {
      out.append(bytes.substr(pos, decoded.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    pos += decoded.length;
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace cvn

#pragma once
// Parsing a TOML text that a test expects to be valid: a parse error is a test failure that shows
// the text, and the test goes on with an empty table.
#include <gtest/gtest.h>

#include <toml++/toml.h>
#include <string_view>

namespace cvn::test {

inline toml::table parse_or_fail(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    ADD_FAILURE() << "does not parse: " << error << "\n"
                  << text;
    return {};
  }
}

}  // namespace cvn::test

#include "base/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TrimCase {
  std::string input;
  std::string expected;
};

TEST(TrimUnicodeWhitespace, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
  const std::vector<TrimCase> cases = {
      {"", ""},
      {"token", "token"},
      {"  t  ", "t"},
      {"\t\n\v\f\r token \r\n", "token"},
      {"\xC2\x85token\xC2\x85", "token"},                                  // next line U+0085
      {"\xC2\xA0token\xC2\xA0", "token"},                                  // no-break space U+00A0
      {"\xE3\x80\x80token\xE3\x80\x80", "token"},                          // ideographic space U+3000
      {"\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8Atoken", "token"},              // U+1680, U+2000, U+200A
      {"token\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F", "token"},  // U+2028 U+2029 U+202F U+205F
      {" \xC2\xA0 \xE3\x80\x80 ", ""},                                     // nothing but white space
      {"a b\xC2\xA0"
       "c",
       "a b\xC2\xA0"
       "c"},  // inner white space stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cvn::trim_unicode_whitespace(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(TrimUnicodeWhitespace, KeepsCharactersOutsideTheWhiteSpaceSet) {
  const std::vector<std::string> untouched = {
      "\xE2\x80\x8B"
      "t\xE2\x80\x8B",  // zero-width space U+200B is not White_Space
      "\xEF\xBB\xBF"
      "t",  // byte order mark U+FEFF
      "\xE1\xA0\x8E"
      "t",                  // Mongolian vowel separator U+180E
      "t\xE2\x80\xAA",      // U+202A embedding mark
      "\xC3\xA9t\xC3\xA9",  // letters with two-byte encodings
  };
  for (const auto& text : untouched) {
    EXPECT_EQ(cvn::trim_unicode_whitespace(text), text) << "input: " << text;
  }
}

TEST(TrimUnicodeWhitespace, LeavesInvalidBytesAlone) {
  // A stray continuation byte, a truncated sequence and an encoded surrogate are not white
  // space, and trimming stops at them without eating neighbouring bytes.
  EXPECT_EQ(cvn::trim_unicode_whitespace(" \x80 "), "\x80");
  EXPECT_EQ(cvn::trim_unicode_whitespace(" t\xC2"), "t\xC2");
  EXPECT_EQ(cvn::trim_unicode_whitespace("\xA0t"), "\xA0t");  // NBSP without its lead byte
  EXPECT_EQ(cvn::trim_unicode_whitespace("t\xA0"), "t\xA0");
  EXPECT_EQ(cvn::trim_unicode_whitespace("t\x85"), "t\x85");  // NEL without its lead byte
  EXPECT_EQ(cvn::trim_unicode_whitespace("\xED\xA0\x80 "), "\xED\xA0\x80");
  EXPECT_EQ(cvn::trim_unicode_whitespace("\xC0\xA0t"), "\xC0\xA0t");  // overlong space
}

TEST(ShellSingleQuote, EnclosesAndEscapesSingleQuotes) {
  const std::vector<TrimCase> cases = {
      {"", "''"},
      {"abc", "'abc'"},
      {"it's", "'it'\\''s'"},
      {"'", "''\\'''"},
      {"''", "''\\'''\\'''"},
      {"$HOME \"x\" `y` \\n", "'$HOME \"x\" `y` \\n'"},
      {"/opt/Corvane Runtime/bin", "'/opt/Corvane Runtime/bin'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cvn::shell_single_quote(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(PathText, ReplacesEachInvalidSequenceWithOneReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<TrimCase> cases = {
      {"/home/user/.codex", "/home/user/.codex"},
      {"/home/\xC3\xA9l\xC3\xA8ve/\xE6\x96\x87", "/home/\xC3\xA9l\xC3\xA8ve/\xE6\x96\x87"},
      {"/tmp/\xFF"
       "x",
       "/tmp/" + fffd + "x"},
      {"/tmp/\xFF\xFE", "/tmp/" + fffd + fffd},
      {"/tmp/\xE6\x96", "/tmp/" + fffd},  // truncated three-byte sequence: one mark
      {"/tmp/\xE6\x96/x", "/tmp/" + fffd + "/x"},
      {"/tmp/\xF0\x9F\x98", "/tmp/" + fffd},                           // truncated four-byte sequence
      {"/tmp/\xED\xA0\x80", "/tmp/" + fffd + fffd + fffd},             // surrogate: every byte invalid
      {"/tmp/\xC0\xAF", "/tmp/" + fffd + fffd},                        // overlong "/"
      {"/tmp/\xF4\x90\x80\x80", "/tmp/" + fffd + fffd + fffd + fffd},  // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cvn::path_text(std::filesystem::path(c.input)), c.expected) << "input: " << c.input;
  }
}

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  EXPECT_TRUE(cvn::is_valid_utf8(""));
  EXPECT_TRUE(cvn::is_valid_utf8("{\"a\":\"\xE6\x96\x87\xF0\x9F\x98\x80\"}"));
  EXPECT_TRUE(cvn::is_valid_utf8("\xF4\x8F\xBF\xBF"));  // U+10FFFF
  EXPECT_FALSE(cvn::is_valid_utf8("\xFF"));
  EXPECT_FALSE(cvn::is_valid_utf8("ok\xC3"));
  EXPECT_FALSE(cvn::is_valid_utf8("\xED\xBF\xBF"));  // surrogate
  EXPECT_FALSE(cvn::is_valid_utf8("\xE0\x80\x80"));  // overlong
}

}  // namespace

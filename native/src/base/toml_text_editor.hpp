#pragma once
// Changes a TOML text without re-serialising it: edits are recorded against the places toml++
// reports for the parsed document and applied in one pass, so every byte no edit covers stays as
// it was (comments, spacing, quoting, "\r\n" line ends, a byte order mark). Knows TOML, nothing
// about what the keys mean; callers decide which keys to change.
#include <toml++/toml.h>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace cvn {

// ---- rendering fresh values and keys

// A basic string in double quotes; quote, backslash and control characters escaped.
std::string toml_basic_string(std::string_view value);
// The key bare when TOML allows it (A-Z a-z 0-9 _ -, not empty), else as a basic string.
std::string toml_key(std::string_view key);
// Segments rendered with toml_key and joined by ".".
std::string toml_dotted_key(const std::vector<std::string>& segments);
// "{ a = 1, b = 2 }" from the entries as given; "{}" for none.
std::string toml_inline_table(const std::vector<std::string>& entries);

// ---- how a key got its value

enum class TomlForm {
  KeyValue,  // `key = value` (scalars, arrays, inline tables)
  Dotted,    // a table made by dotted keys such as `a.b = 1`
  Header,    // a table or array of tables made by `[a]` / `[[a]]` header lines
};
TomlForm toml_form_of(const toml::key& key, const toml::node& node);

// ---- inline tables, read as written

struct TomlInlineEntry {
  std::vector<std::string> path;  // decoded key segments
  std::string value;              // the value as written
  std::string text;               // the whole entry as written; empty when it must be rendered again
};

// The entries of an inline table's text "{ a = 1, b.c = [2, 3] }", in order. Fails with
// "cannot read inline table entry: {parser's description}" or "cannot read inline table entry".
Result<std::vector<TomlInlineEntry>> read_toml_inline_table(std::string_view braces);
// The entry's own text when it has one, else `path = value`.
std::string render_toml_inline_entry(const TomlInlineEntry& entry);

// ---- the editor

class TomlTextEditor {
 public:
  // Where an insertion goes among edits at the same offset.
  enum class Order {
    first,   // before every other edit there
    normal,  // after `first` insertions, before removed lines
  };

  // `text` is the text the nodes passed in were parsed from; it must outlive the editor.
  explicit TomlTextEditor(std::string_view text);

  // The text's line end: "\r\n" when it holds one anywhere, else "\n".
  const std::string& eol() const { return eol_; }

  // Reading. Lines are 1-based like toml++'s positions.
  std::string_view line_text(std::size_t line) const;  // without its line end
  std::string_view span_text(const toml::source_region& region) const;
  // True when the table's header line names the table itself (`[a.b]` for a.b at depth 2) rather
  // than a sub-table that created it implicitly.
  bool header_names_table(const toml::table& table, std::size_t depth) const;
  // The key text from the start of the statement that holds the table's first key/value child to
  // that child's key, e.g. "b." in `b.c = 1` under [a], or "a.b." at the top level; nullopt when
  // every child has a header of its own.
  std::optional<std::string> statement_key_prefix(const toml::table& table) const;
  // Last line of the key/value lines that hold the table's content outside header sections.
  static std::optional<std::size_t> last_entry_line(const toml::table& table);
  // First header line at or below the table.
  static std::optional<std::size_t> first_header_line(const toml::table& table);
  // The table's own first line or its first header line below, whichever comes first.
  static std::size_t first_line_of(const toml::table& table);

  // Recording edits; nothing changes before apply().
  // Replaces a value on key/value lines up to the end of its last line, so that a comment after
  // the old value goes with it.
  void replace_value(const toml::node& node, std::string value);
  // Replaces exactly the region's text.
  void replace_span(const toml::source_region& region, std::string text);
  // Removes the lines that define the key: its header lines and key/value lines, at any depth.
  void remove_definition(const toml::key& key, const toml::node& node);
  // remove_definition for the table's child `name`, when it has one.
  void remove_child(const toml::table& table, std::string_view name);
  // Each of `lines` plus the text's line end. After the given line, or at the end of the text
  // (with a line end first when the text does not end with one).
  void insert_lines_after(std::size_t line, const std::vector<std::string>& lines, Order order = Order::normal);
  void insert_lines_at_end(const std::vector<std::string>& lines, Order order = Order::normal);
  // Before a header line and the comment lines directly above it (they describe that section).
  void insert_lines_before_section(std::size_t header_line, const std::vector<std::string>& lines,
                                   Order order = Order::normal);
  // `text` at the start of the line (after a byte order mark on the first line).
  void insert_at_line_start(std::size_t line, std::string text, Order order = Order::normal);

  // The text with every edit applied. Fails with "overlapping edits" when two edits cover the
  // same bytes.
  Result<std::string> apply() const;

 private:
  struct Edit {
    std::size_t begin;
    std::size_t end;
    std::string text;
    int rank;
  };

  std::size_t line_start(std::size_t line) const;
  std::size_t next_line_start(std::size_t line) const;  // just past the line's line feed
  std::size_t line_end(std::size_t line) const;         // before "\n" or "\r\n"
  std::size_t offset(const toml::source_position& at) const;
  std::string lines_text(const std::vector<std::string>& lines) const;
  void add(std::size_t begin, std::size_t end, std::string text, Order order);

  std::string_view text_;
  std::vector<std::size_t> starts_;
  std::string eol_;
  std::vector<Edit> edits_;
  std::set<std::size_t> removed_lines_;
};

}  // namespace cvn

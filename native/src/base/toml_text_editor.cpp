/*
 * Edits TOML text while keeping its layout. toml++ parses the document, and its source positions,
 * given as lines and code-point columns, are mapped back to byte offsets in the original text. The
 * editor indexes line starts once, records replacements, insertions and whole lines to remove, and
 * apply() sorts these by offset and rank and splices them into a new string, stopping if any two
 * overlap. The free helpers classify how a key is written (key-value, dotted or header), split and
 * reread inline tables one entry at a time, and quote keys and strings for output.
 */
#include "base/toml_text_editor.hpp"

#include <algorithm>
#include <cstdint>

namespace cvn {
namespace {

using Position = toml::source_position;

// Lines compare first, and columns only within the same line.
bool is_before(const Position& a, const Position& b) {
  return a.line < b.line || (a.line == b.line && a.column < b.column);
}
bool is_same(const Position& a, const Position& b) { return a.line == b.line && a.column == b.column; }

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Only ASCII space, tab, CR and LF count as blanks; text that is all blanks gives an empty view.
std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// toml++ reports 1-based columns counted in code points; edits need byte offsets.
std::size_t offset_in_line(std::string_view text, std::size_t line_start, std::uint32_t column) {
  // Each step past column 1 skips one lead byte and its continuation bytes. In "é = 1", column 2
  // maps to byte 2. A column past the end of the text stops at the text's size.
  std::size_t pos = line_start;
  for (std::uint32_t at = 1; at < column && pos < text.size(); ++at) {
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return pos;
}

// Index just past the string literal that starts at `at` (any of TOML's four string forms).
std::size_t skip_string(std::string_view text, std::size_t at) {
  // The caller has placed `at` on a ' or " character. Only double-quoted strings are basic,
  // meaning they have escapes.
  const char quote = text[at];
  const bool basic = quote == '"';
  const std::string triple(3, quote);
  const bool multi_line = text.substr(at, 3) == triple;
  std::size_t pos = at + (multi_line ? 3 : 1);
  while (pos < text.size()) {
    // A backslash skips the next byte, so an escaped quote does not close the string. Literal
    // (single-quoted) strings never reach this branch.
    if (basic && text[pos] == '\\') {
      pos += 2;
      continue;
    }
    if (multi_line) {
      if (text.substr(pos, 3) == triple) {
        pos += 3;
        // Up to two quotes right before the closing delimiter belong to the content.
        for (int extra = 0; extra < 2 && pos < text.size() && text[pos] == quote; ++extra) ++pos;
        return pos;
      }
    } else if (text[pos] == quote) {
      return pos + 1;
    }
    ++pos;
  }
  // An unterminated string runs to the end of the text.
  return text.size();
}

// The entries of an inline table "{ a = 1, b.c = [2, 3] }" exactly as written.
std::vector<std::string_view> split_inline_table(std::string_view braces) {
  std::vector<std::string_view> parts;
  // The braces are expected to be included; text shorter than two characters gives no entries.
  if (braces.size() < 2) return parts;
  const std::string_view inner = braces.substr(1, braces.size() - 2);
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i < inner.size();) {
    const char c = inner[i];
    if (c == '"' || c == '\'') {
      i = skip_string(inner, i);
      continue;
    }
    if (c == '#') {  // only possible inside a multi-line array value
      while (i < inner.size() && inner[i] != '\n') ++i;
      continue;
    }
    // The depth counter follows nested arrays and inline tables, so only top-level commas split.
    // For example, "{ a = [1, 2], b = 3 }" gives "a = [1, 2]" and "b = 3".
    if (c == '[' || c == '{') ++depth;
    if (c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(trim_blanks(inner.substr(start, i - start)));
      start = i + 1;
    }
    ++i;
  }
  const std::string_view last = trim_blanks(inner.substr(start));
  // An empty final piece, such as the one after a trailing comma, is dropped.
  if (!last.empty()) parts.push_back(last);
  return parts;
}

// Reads one entry of an inline table by letting toml++ parse it as a document of its own.
Result<TomlInlineEntry> read_inline_entry(std::string_view piece) {
  // Parsed alone, a dotted entry such as "b.c = 1" becomes nested implicit tables, which the loop
  // below walks down.
  toml::table doc;
  try {
    doc = toml::parse(piece);
  } catch (const toml::parse_error& error) {
    return fail("cannot read inline table entry: " + std::string(error.description()));
  }
  TomlInlineEntry entry;
  entry.text = std::string(piece);
  const toml::table* table = &doc;
  while (true) {
    // Each level must hold exactly one key, because the piece is a single entry.
    if (table->size() != 1) return fail("cannot read inline table entry");
    const auto first = table->begin();
    const toml::key& key = first->first;
    const toml::node& node = first->second;
    entry.path.emplace_back(key.str());
    const toml::table* sub = node.as_table();
    // The loop descends only into a non-inline table whose source starts at its key, which is a
    // table created by a dotted key. An inline-table value ends the path, so "b.c = { d = 1 }"
    // gives the path {b, c}.
    if (sub != nullptr && !sub->is_inline() && is_same(node.source().begin, key.source().begin)) {
      table = sub;
      continue;
    }
    // The piece is one line unless a value spans lines; either way line 1 starts at 0.
    const Position& at = node.source().begin;
    std::size_t line_start = 0;
    // Finds the byte where the value's line begins by stepping over one newline per earlier line.
    for (std::uint32_t line = 1; line < at.line; ++line) line_start = piece.find('\n', line_start) + 1;
    // The value text runs from the value's first byte to the end of the trimmed piece. For "b.c =
    // [2, 3]" it is "[2, 3]".
    entry.value = std::string(piece.substr(offset_in_line(piece, line_start, at.column)));
    return entry;
  }
}

// There is no separator before the first part, and an empty list gives "".
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string toml_basic_string(std::string_view value) {
  std::string out = "\"";
  for (const char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          static constexpr char kHex[] = "0123456789ABCDEF";
          out += "\\u00";
          out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
          out += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string toml_key(std::string_view key) {
  // Only non-empty keys made of A-Z, a-z, 0-9, '_' and '-' stay bare. Any other key is quoted, so
  // "a.b" becomes "\"a.b\"" and "" becomes "\"\"".
  const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  return bare ? std::string(key) : toml_basic_string(key);
}

std::string toml_dotted_key(const std::vector<std::string>& segments) {
  std::vector<std::string> keys;
  for (const auto& segment : segments) keys.push_back(toml_key(segment));
  return join(keys, ".");
}

std::string toml_inline_table(const std::vector<std::string>& entries) {
  // An empty list gives "{}", with no inner spaces.
  return entries.empty() ? "{}" : "{ " + join(entries, ", ") + " }";
}

TomlForm toml_form_of(const toml::key& key, const toml::node& node) {
  const Position& value_at = node.source().begin;
  const Position& key_at = key.source().begin;
  if (const toml::table* table = node.as_table()) {
    // An inline table is written as key = { ... }, so it counts as a plain key-value.
    if (table->is_inline()) return TomlForm::KeyValue;
    // A dotted table's region is the key segment itself; a header table's is its header line.
    return is_same(value_at, key_at) ? TomlForm::Dotted : TomlForm::Header;
  }
  // An array of tables is a header form only when its region starts before the key, meaning the
  // "[[" comes first. An inline array "x = [{...}]" starts after its key and stays KeyValue.
  if (node.is_array_of_tables() && is_before(value_at, key_at)) return TomlForm::Header;
  return TomlForm::KeyValue;
}

Result<std::vector<TomlInlineEntry>> read_toml_inline_table(std::string_view braces) {
  std::vector<TomlInlineEntry> entries;
  for (const std::string_view piece : split_inline_table(braces)) {
    auto entry = read_inline_entry(piece);
    // The first entry that cannot be read stops the loop, and its failure text is passed on.
    if (!entry) return entry.failure();
    entries.push_back(std::move(entry).value());
  }
  return entries;
}

std::string render_toml_inline_entry(const TomlInlineEntry& entry) {
  // An entry that still has its original text is written back exactly as it was. Only an entry
  // whose text was cleared is rebuilt from its path and value.
  if (!entry.text.empty()) return entry.text;
  return toml_dotted_key(entry.path) + " = " + entry.value;
}

// ---- TomlTextEditor

TomlTextEditor::TomlTextEditor(std::string_view text)
    : text_(text), eol_(text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n") {
  // toml++ does not count a byte order mark as a column.
  starts_.push_back(text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0);
  // starts_[k] is the byte where line k+1 begins. A final newline adds an entry for the empty line
  // after it.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts_.push_back(i + 1);
  }
}

std::size_t TomlTextEditor::line_start(std::size_t line) const {
  return starts_[std::clamp<std::size_t>(line, 1, starts_.size()) - 1];
}

std::size_t TomlTextEditor::next_line_start(std::size_t line) const {
  line = std::clamp<std::size_t>(line, 1, starts_.size());
  // The last line "ends" at the size of the text.
  return line < starts_.size() ? starts_[line] : text_.size();
}

std::size_t TomlTextEditor::line_end(std::size_t line) const {
  const std::size_t start = line_start(line);
  std::size_t end = next_line_start(line);
  // The returned end leaves out a trailing "\n" or "\r\n".
  if (end > start && text_[end - 1] == '\n') --end;
  if (end > start && text_[end - 1] == '\r') --end;
  return end;
}

std::size_t TomlTextEditor::offset(const toml::source_position& at) const {
  return offset_in_line(text_, line_start(at.line), at.column);
}

std::string_view TomlTextEditor::line_text(std::size_t line) const {
  return text_.substr(line_start(line), line_end(line) - line_start(line));
}

// Returns the bytes from the region's begin to its end offset, both converted from code-point
// columns.
std::string_view TomlTextEditor::span_text(const toml::source_region& region) const {
  const std::size_t begin = offset(region.begin);
  return text_.substr(begin, offset(region.end) - begin);
}

// Checks whether the header text "[a.b]" names the table at the given depth. It parses "a.b = 0"
// and counts the nested table levels, so "[a.\"b.c\"]" counts 2. Array headers "[[...]]" and
// headers that do not parse return false.
bool TomlTextEditor::header_names_table(const toml::table& table, std::size_t depth) const {
  std::string_view header = trim_blanks(span_text(table.source()));
  if (!header.starts_with("[") || header.starts_with("[[") || !header.ends_with("]")) return false;
  header = header.substr(1, header.size() - 2);
  try {
    const toml::table doc = toml::parse(std::string(header) + " = 0");
    std::size_t segments = 0;
    const toml::node* node = &doc;
    while (const toml::table* table_node = node->as_table()) {
      if (table_node->size() != 1) return false;
      ++segments;
      node = &table_node->begin()->second;
    }
    return segments == depth;
  } catch (const toml::parse_error&) {
    return false;
  }
}

// Returns the text written before the first key that is not in header form, starting after the
// statement's indentation. For a table reached through "a.b = 1", the key b gives "a.". If every
// child is in header form, the result is nullopt.
std::optional<std::string> TomlTextEditor::statement_key_prefix(const toml::table& table) const {
  for (const auto& [key, node] : table) {
    if (toml_form_of(key, node) == TomlForm::Header) continue;
    const std::size_t line = key.source().begin.line;
    const std::string_view text = line_text(line);
    // min() guards the npos that find_first_not_of returns for an all-blank line.
    const std::size_t statement = line_start(line) + std::min(text.find_first_not_of(" \t"), text.size());
    return std::string(text_.substr(statement, offset(key.source().begin) - statement));
  }
  return std::nullopt;
}

// Returns the latest line on which a key-value of this table ends, recursing through dotted
// sub-tables. Header children are skipped, and a table with none of the other forms gives nullopt.
std::optional<std::size_t> TomlTextEditor::last_entry_line(const toml::table& table) {
  std::optional<std::size_t> last;
  for (const auto& [key, node] : table) {
    std::optional<std::size_t> line;
    switch (toml_form_of(key, node)) {
      case TomlForm::KeyValue: line = node.source().end.line; break;
      case TomlForm::Dotted: line = last_entry_line(*node.as_table()); break;
      case TomlForm::Header: break;
    }
    if (line && (!last || *line > *last)) last = line;
  }
  return last;
}

// Returns the earliest header line belonging to this table or any table inside it, counting each
// element of an array of tables. Dotted children are walked into as well.
std::optional<std::size_t> TomlTextEditor::first_header_line(const toml::table& table) {
  std::optional<std::size_t> first;
  const auto consider = [&first](std::optional<std::size_t> line) {
    if (line && (!first || *line < *first)) first = line;
  };
  for (const auto& [key, node] : table) {
    const TomlForm form = toml_form_of(key, node);
    if (form == TomlForm::KeyValue) continue;
    if (form == TomlForm::Header) consider(node.source().begin.line);
    if (const toml::table* sub = node.as_table()) {
      consider(first_header_line(*sub));
    } else if (const toml::array* array = node.as_array()) {
      for (const auto& element : *array) {
        consider(element.source().begin.line);
        if (const toml::table* sub_element = element.as_table()) consider(first_header_line(*sub_element));
      }
    }
  }
  return first;
}

std::size_t TomlTextEditor::first_line_of(const toml::table& table) {
  const std::size_t own = table.source().begin.line;
  // A table's own line counts even when it has no headers below it.
  return std::min(own, first_header_line(table).value_or(own));
}

void TomlTextEditor::add(std::size_t begin, std::size_t end, std::string text, Order order) {
  // Edits made with Order::first get rank 0 and all others get rank 1. apply() gives removed lines
  // rank 2, so at the same offset insertions come before the removal of a line.
  edits_.push_back({begin, end, std::move(text), order == Order::first ? 0 : 1});
}

void TomlTextEditor::replace_value(const toml::node& node, std::string value) {
  const auto& region = node.source();
  // The replacement runs to the end of the value's last line, so anything after the value on that
  // line, such as a comment, is replaced as well.
  add(offset(region.begin), line_end(region.end.line), std::move(value), Order::normal);
}

void TomlTextEditor::replace_span(const toml::source_region& region, std::string text) {
  add(offset(region.begin), offset(region.end), std::move(text), Order::normal);
}

void TomlTextEditor::remove_definition(const toml::key& key, const toml::node& node) {
  switch (toml_form_of(key, node)) {
    case TomlForm::KeyValue:
      // Every line from the key through the end of its value is removed whole, including anything
      // else written on those lines.
      for (auto line = key.source().begin.line; line <= node.source().end.line; ++line) removed_lines_.insert(line);
      return;
    case TomlForm::Dotted:
      // A dotted table has no line of its own, so each child's definition is removed instead.
      for (const auto& [child_key, child] : *node.as_table()) remove_definition(child_key, child);
      return;
    case TomlForm::Header:
      if (const toml::table* table = node.as_table()) {
        // A header table loses its header line along with every child definition. For an array of
        // tables, each element's header line and contents are removed.
        removed_lines_.insert(node.source().begin.line);
        for (const auto& [child_key, child] : *table) remove_definition(child_key, child);
      } else if (const toml::array* array = node.as_array()) {
        for (const auto& element : *array) {
          removed_lines_.insert(element.source().begin.line);
          if (const toml::table* table_element = element.as_table()) {
            for (const auto& [child_key, child] : *table_element) remove_definition(child_key, child);
          }
        }
      }
      return;
  }
}

void TomlTextEditor::remove_child(const toml::table& table, std::string_view name) {
  const auto child = table.find(name);
  // A name that is absent leaves the edits unchanged.
  if (child != table.end()) remove_definition(child->first, child->second);
}

std::string TomlTextEditor::lines_text(const std::vector<std::string>& lines) const {
  std::string out;
  // Each line ends with the document's own line ending, which is CRLF if the text contains any
  // CRLF.
  for (const auto& line : lines) out += line + eol_;
  return out;
}

void TomlTextEditor::insert_lines_at_end(const std::vector<std::string>& lines, Order order) {
  // A line break goes first when the text does not already end with one, so the new lines do not
  // join its last line.
  const bool needs_break = !text_.empty() && text_.back() != '\n';
  add(text_.size(), text_.size(), (needs_break ? eol_ : "") + lines_text(lines), order);
}

void TomlTextEditor::insert_lines_after(std::size_t line, const std::vector<std::string>& lines, Order order) {
  const std::size_t at = next_line_start(line);
  // Inserting after the last line goes through insert_lines_at_end, which supplies a missing final
  // line break.
  if (at == text_.size()) {
    insert_lines_at_end(lines, order);
    return;
  }
  add(at, at, lines_text(lines), order);
}

void TomlTextEditor::insert_lines_before_section(std::size_t header_line, const std::vector<std::string>& lines,
                                                 Order order) {
  std::size_t line = header_line;
  while (line > 1 && trim_blanks(line_text(line - 1)).starts_with("#")) --line;
  const std::size_t at = line_start(line);
  add(at, at, lines_text(lines), order);
}

void TomlTextEditor::insert_at_line_start(std::size_t line, std::string text, Order order) {
  const std::size_t at = line_start(line);
  add(at, at, std::move(text), order);
}

Result<std::string> TomlTextEditor::apply() const {
  std::vector<Edit> edits = edits_;
  // Each removed line is taken out from its start through its newline. Because the lines are kept
  // in a set, a line marked twice is removed only once.
  for (const std::size_t line : removed_lines_) edits.push_back({line_start(line), next_line_start(line), {}, 2});
  // The sort is stable, so edits with the same offset and rank stay in the order they were added.
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.rank < b.rank;
  });
  std::string out;
  out.reserve(text_.size() + 512);
  std::size_t cursor = 0;
  for (const Edit& edit : edits) {
    // An edit that starts before the previous edit's end stops the whole apply with "overlapping
    // edits", and the text is not changed.
    if (edit.begin < cursor) return fail("overlapping edits");
    out.append(text_.substr(cursor, edit.begin - cursor));
    out += edit.text;
    cursor = edit.end;
  }
  // Copies the text after the last edit unchanged.
  out.append(text_.substr(cursor));
  return out;
}

}  // namespace cvn

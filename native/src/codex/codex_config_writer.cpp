#include "codex/codex_config_writer.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace cvn {
namespace {

constexpr std::string_view kPrefix = "edit Codex config: ";

using Position = toml::source_position;

bool is_before(const Position& a, const Position& b) {
  return a.line < b.line || (a.line == b.line && a.column < b.column);
}
bool is_same(const Position& a, const Position& b) { return a.line == b.line && a.column == b.column; }

// toml++ reports 1-based lines and 1-based columns counted in code points; edits need byte offsets.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text) : text_(text) {
    // toml++ does not count a byte order mark as a column.
    starts_.push_back(text.starts_with("\xEF\xBB\xBF") ? 3 : 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') starts_.push_back(i + 1);
    }
  }

  std::size_t line_count() const { return starts_.size(); }
  std::size_t line_start(std::size_t line) const { return starts_[clamp(line) - 1]; }
  // Just past the line's line feed; the end of the text for the last line.
  std::size_t next_line_start(std::size_t line) const {
    line = clamp(line);
    return line < starts_.size() ? starts_[line] : text_.size();
  }
  // Where the line's content ends, before "\n" or "\r\n".
  std::size_t line_end(std::size_t line) const {
    const std::size_t start = line_start(line);
    std::size_t end = next_line_start(line);
    if (end > start && text_[end - 1] == '\n') --end;
    if (end > start && text_[end - 1] == '\r') --end;
    return end;
  }
  std::string_view line_text(std::size_t line) const {
    return text_.substr(line_start(line), line_end(line) - line_start(line));
  }
  std::size_t offset(const Position& at) const {
    std::size_t pos = line_start(at.line);
    for (std::uint32_t column = 1; column < at.column && pos < text_.size(); ++column) {
      ++pos;
      while (pos < text_.size() && (static_cast<unsigned char>(text_[pos]) & 0xC0) == 0x80) ++pos;
    }
    return pos;
  }

 private:
  std::size_t clamp(std::size_t line) const { return std::clamp<std::size_t>(line, 1, starts_.size()); }
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

// How a key of a table got its value in the text.
enum class Form {
  KeyValue,  // `key = value` (scalars, arrays, inline tables)
  Dotted,    // a table made by dotted keys such as `a.b = 1`
  Header,    // a table or array of tables made by `[a]` / `[[a]]` header lines
};

Form form_of(const toml::key& key, const toml::node& node) {
  const Position& value_at = node.source().begin;
  const Position& key_at = key.source().begin;
  if (const toml::table* table = node.as_table()) {
    if (table->is_inline()) return Form::KeyValue;
    // A dotted table's region is the key segment itself; a header table's is its header line.
    return is_same(value_at, key_at) ? Form::Dotted : Form::Header;
  }
  if (node.is_array_of_tables() && is_before(value_at, key_at)) return Form::Header;
  return Form::KeyValue;
}

std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Index just past the string literal that starts at `at` (any of TOML's four string forms).
std::size_t skip_string(std::string_view text, std::size_t at) {
  const char quote = text[at];
  const bool basic = quote == '"';
  const std::string triple(3, quote);
  const bool multi_line = text.substr(at, 3) == triple;
  std::size_t pos = at + (multi_line ? 3 : 1);
  while (pos < text.size()) {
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
  return text.size();
}

// The entries of an inline table "{ a = 1, b.c = [2, 3] }" exactly as written.
std::vector<std::string_view> split_inline_table(std::string_view braces) {
  std::vector<std::string_view> parts;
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
    if (c == '[' || c == '{') ++depth;
    if (c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(trim_blanks(inner.substr(start, i - start)));
      start = i + 1;
    }
    ++i;
  }
  const std::string_view last = trim_blanks(inner.substr(start));
  if (!last.empty()) parts.push_back(last);
  return parts;
}

struct InlineEntry {
  std::vector<std::string> path;  // decoded key segments
  std::string value;              // the value as written
  std::string text;               // the whole entry as written; empty when it must be re-rendered
};

// Reads one entry of an inline table by letting toml++ parse it as a document of its own.
Result<InlineEntry> read_inline_entry(std::string_view piece) {
  toml::table doc;
  try {
    doc = toml::parse(piece);
  } catch (const toml::parse_error& error) {
    return fail(std::string(kPrefix) + "cannot read inline table entry: " + std::string(error.description()));
  }
  InlineEntry entry;
  entry.text = std::string(piece);
  const toml::table* table = &doc;
  while (true) {
    if (table->size() != 1) return fail(std::string(kPrefix) + "cannot read inline table entry");
    const auto first = table->begin();
    const toml::key& key = first->first;
    const toml::node& node = first->second;
    entry.path.emplace_back(key.str());
    const toml::table* sub = node.as_table();
    if (sub != nullptr && !sub->is_inline() && is_same(node.source().begin, key.source().begin)) {
      table = sub;
      continue;
    }
    entry.value = std::string(piece.substr(LineIndex(piece).offset(node.source().begin)));
    return entry;
  }
}

Result<std::vector<InlineEntry>> read_inline_table(std::string_view braces) {
  std::vector<InlineEntry> entries;
  for (const std::string_view piece : split_inline_table(braces)) {
    auto entry = read_inline_entry(piece);
    if (!entry) return entry.failure();
    entries.push_back(std::move(entry).value());
  }
  return entries;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::string render_inline_table(const std::vector<std::string>& entries) {
  return entries.empty() ? "{}" : "{ " + join(entries, ", ") + " }";
}

std::string render_entry(const InlineEntry& entry) {
  if (!entry.text.empty()) return entry.text;
  std::vector<std::string> keys;
  for (const auto& segment : entry.path) keys.push_back(toml_key(segment));
  return join(keys, ".") + " = " + entry.value;
}

struct Edit {
  std::size_t begin;
  std::size_t end;
  std::string text;
  // Order among edits at the same offset: new top-level keys, then other insertions, then removals.
  int rank = 1;
};

class ConfigEditor {
 public:
  ConfigEditor(std::string_view text, const toml::table& root, const ProviderSettings& settings)
      : text_(text), index_(text), root_(root), settings_(settings), eol_(text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n"), fresh_({{"name", toml_basic_string(kProviderDisplayName)}, {"base_url", toml_basic_string(settings.base_url)}, {"wire_api", toml_basic_string(kProviderWireApi)}, {"requires_openai_auth", "true"}}) {}

  Result<std::string> run() {
    set_top_level("model", toml_basic_string(settings_.model));
    set_top_level("model_provider", toml_basic_string(settings_.provider_id));
    if (auto provider = set_provider(); !provider) return provider.failure();
    add_top_level_lines();
    return apply();
  }

 private:
  using Fresh = std::vector<std::pair<std::string, std::string>>;

  // ---- top-level keys

  void set_top_level(std::string_view name, const std::string& value) {
    const auto found = root_.find(name);
    const std::string line = toml_key(name) + " = " + value;
    if (found == root_.end()) {
      new_top_lines_.push_back(line);
      return;
    }
    const auto& [key, node] = *found;
    if (form_of(key, node) == Form::KeyValue) {
      replace_value(node, value);
      return;
    }
    // A table (header or dotted keys) cannot hold the string's place: remove it, add the key anew.
    collect_definition_lines(key, node);
    new_top_lines_.push_back(line);
  }

  void add_top_level_lines() {
    if (new_top_lines_.empty()) return;
    if (const auto last = last_entry_line(root_)) {
      insert_lines_after(*last, new_top_lines_);
    } else if (const auto first = first_header_line(root_)) {
      auto block = new_top_lines_;
      block.emplace_back();
      insert_block_before(*first, block);
    } else {
      insert_at_end(new_top_lines_);
    }
    edits_.back().rank = 0;
  }

  // ---- the provider entry

  Result<void> set_provider() {
    const std::string& id = settings_.provider_id;
    const auto providers_found = root_.find("model_providers");
    if (providers_found == root_.end()) {
      new_top_lines_.push_back("model_providers = " +
                               render_inline_table({toml_key(id) + " = " + fresh_provider_inline()}));
      return ok();
    }
    const auto& [providers_key, providers_node] = *providers_found;
    const toml::table* providers = providers_node.as_table();
    if (providers == nullptr) return fail(std::string(kPrefix) + "model_providers is not a table");
    const auto entry_found = providers->find(id);
    if (entry_found != providers->end() && !entry_found->second.is_table()) {
      return fail(std::string(kPrefix) + "model_providers." + toml_key(id) + " is not a table");
    }

    if (providers->is_inline()) return rewrite_inline_providers(*providers);

    const std::string new_entry_line = toml_key(id) + " = " + fresh_provider_inline();
    if (entry_found == providers->end()) {
      if (form_of(providers_key, providers_node) == Form::Dotted) {
        new_top_lines_.push_back("model_providers." + new_entry_line);
      } else if (names_itself(*providers, 1)) {
        const auto after = last_entry_line(*providers).value_or(providers->source().begin.line);
        insert_lines_after(after, {new_entry_line});
      } else {
        // Only sub-tables such as [model_providers.other] exist: give the table a header of its own.
        insert_block_before(first_line_of(*providers), {"[model_providers]", new_entry_line, ""});
      }
      return ok();
    }

    const auto& [entry_key, entry_node] = *entry_found;
    const toml::table& entry = *entry_node.as_table();
    if (entry.is_inline()) {
      auto rendered = render_provider_from(entry);
      if (!rendered) return rendered.failure();
      replace_span(entry.source(), *rendered);
      return ok();
    }
    const Form entry_form = form_of(entry_key, entry_node);
    if (entry_form == Form::Header && !names_itself(entry, 2)) {
      // Only sub-tables such as [model_providers.{id}.extra] exist: add the entry's own section.
      std::vector<std::string> block = {"[model_providers." + toml_key(id) + "]"};
      for (const auto& [name, value] : fresh_) {
        drop_child(entry, name);
        block.push_back(toml_key(name) + " = " + value);
      }
      drop_child(entry, "env_key");
      block.emplace_back();
      insert_block_before(first_line_of(entry), block);
      return ok();
    }
    const std::string prefix = entry_form == Form::Dotted ? dotted_prefix(entry) : std::string();
    std::vector<std::string> added;
    for (const auto& [name, value] : fresh_) {
      const auto child = entry.find(name);
      if (child != entry.end() && form_of(child->first, child->second) == Form::KeyValue) {
        replace_value(child->second, value);
        continue;
      }
      drop_child(entry, name);
      added.push_back(prefix + toml_key(name) + " = " + value);
    }
    drop_child(entry, "env_key");
    if (!added.empty()) {
      insert_lines_after(last_entry_line(entry).value_or(entry.source().begin.line), added);
    }
    return ok();
  }

  // model_providers written in braces: render it again, keeping every other entry as written.
  Result<void> rewrite_inline_providers(const toml::table& providers) {
    auto entries = read_inline_table(span_text(providers.source()));
    if (!entries) return entries.failure();
    std::vector<std::string> out;
    std::vector<InlineEntry> provider_entries;
    std::optional<std::size_t> provider_slot;
    for (auto& entry : *entries) {
      if (entry.path.front() != settings_.provider_id) {
        out.push_back(render_entry(entry));
        continue;
      }
      if (!provider_slot) {
        provider_slot = out.size();
        out.emplace_back();
      }
      if (entry.path.size() == 1) {  // the entry itself in braces
        auto inner = read_inline_table(entry.value);
        if (!inner) return inner.failure();
        for (auto& item : *inner) provider_entries.push_back(std::move(item));
      } else {  // dotted: `{id}.key = value`
        InlineEntry relative;
        relative.path.assign(entry.path.begin() + 1, entry.path.end());
        relative.value = entry.value;
        provider_entries.push_back(std::move(relative));
      }
    }
    const std::string line = toml_key(settings_.provider_id) + " = " + render_provider(provider_entries);
    if (provider_slot) {
      out[*provider_slot] = line;
    } else {
      out.push_back(line);
    }
    replace_span(providers.source(), render_inline_table(out));
    return ok();
  }

  Result<std::string> render_provider_from(const toml::table& entry) {
    auto entries = read_inline_table(span_text(entry.source()));
    if (!entries) return entries.failure();
    return render_provider(*entries);
  }

  // The provider entry in braces: its own keys replaced in place, others kept, missing ones appended.
  std::string render_provider(const std::vector<InlineEntry>& existing) const {
    std::vector<std::string> out;
    std::set<std::string> written;
    for (const auto& entry : existing) {
      const std::string& name = entry.path.front();
      if (name == "env_key") continue;
      const auto fresh = std::find_if(fresh_.begin(), fresh_.end(), [&](const auto& f) { return f.first == name; });
      if (fresh == fresh_.end()) {
        out.push_back(render_entry(entry));
      } else if (written.insert(name).second) {
        out.push_back(toml_key(name) + " = " + fresh->second);
      }
    }
    for (const auto& [name, value] : fresh_) {
      if (!written.contains(name)) out.push_back(toml_key(name) + " = " + value);
    }
    return render_inline_table(out);
  }

  std::string fresh_provider_inline() const { return render_provider({}); }

  // ---- reading the parsed document

  std::string_view span_text(const toml::source_region& region) const {
    const std::size_t begin = index_.offset(region.begin);
    return text_.substr(begin, index_.offset(region.end) - begin);
  }

  // True when the table's header line names the table itself (`[a.b]` for a.b) rather than a
  // sub-table that created it implicitly.
  bool names_itself(const toml::table& table, std::size_t depth) const {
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

  // Last line of the key/value lines that hold the table's content outside header sections.
  static std::optional<std::size_t> last_entry_line(const toml::table& table) {
    std::optional<std::size_t> last;
    for (const auto& [key, node] : table) {
      std::optional<std::size_t> line;
      switch (form_of(key, node)) {
        case Form::KeyValue: line = node.source().end.line; break;
        case Form::Dotted: line = last_entry_line(*node.as_table()); break;
        case Form::Header: break;
      }
      if (line && (!last || *line > *last)) last = line;
    }
    return last;
  }

  // First header line at or below the table.
  static std::optional<std::size_t> first_header_line(const toml::table& table) {
    std::optional<std::size_t> first;
    const auto consider = [&first](std::optional<std::size_t> line) {
      if (line && (!first || *line < *first)) first = line;
    };
    for (const auto& [key, node] : table) {
      const Form form = form_of(key, node);
      if (form == Form::KeyValue) continue;
      if (form == Form::Header) consider(node.source().begin.line);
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

  std::size_t first_line_of(const toml::table& table) const {
    const std::size_t own = table.source().begin.line;
    return std::min(own, first_header_line(table).value_or(own));
  }

  // The key text that leads from the statement's start to the table's children, e.g. "corvane."
  // under [model_providers] or "model_providers.corvane." at the top level.
  std::string dotted_prefix(const toml::table& table) const {
    for (const auto& [key, node] : table) {
      if (form_of(key, node) == Form::Header) continue;
      const std::size_t line = key.source().begin.line;
      const std::string_view line_text = index_.line_text(line);
      const std::size_t statement = index_.line_start(line) + std::min(line_text.find_first_not_of(" \t"), line_text.size());
      return std::string(text_.substr(statement, index_.offset(key.source().begin) - statement));
    }
    return toml_key(settings_.provider_id) + ".";
  }

  // ---- recording edits

  // Lines holding a key's definition: its header lines and key/value lines, at any depth.
  void collect_definition_lines(const toml::key& key, const toml::node& node) {
    switch (form_of(key, node)) {
      case Form::KeyValue:
        for (auto line = key.source().begin.line; line <= node.source().end.line; ++line) deleted_lines_.insert(line);
        return;
      case Form::Dotted:
        for (const auto& [child_key, child] : *node.as_table()) collect_definition_lines(child_key, child);
        return;
      case Form::Header:
        if (const toml::table* table = node.as_table()) {
          deleted_lines_.insert(node.source().begin.line);
          for (const auto& [child_key, child] : *table) collect_definition_lines(child_key, child);
        } else if (const toml::array* array = node.as_array()) {
          for (const auto& element : *array) {
            deleted_lines_.insert(element.source().begin.line);
            if (const toml::table* table_element = element.as_table()) {
              for (const auto& [child_key, child] : *table_element) collect_definition_lines(child_key, child);
            }
          }
        }
        return;
    }
  }

  void drop_child(const toml::table& table, std::string_view name) {
    const auto child = table.find(name);
    if (child != table.end()) collect_definition_lines(child->first, child->second);
  }

  // A value on key/value lines is replaced up to the end of its last line, so that a comment
  // after the old value goes with it.
  void replace_value(const toml::node& node, const std::string& value) {
    const auto& region = node.source();
    edits_.push_back({index_.offset(region.begin), index_.line_end(region.end.line), value});
  }

  void replace_span(const toml::source_region& region, std::string text) {
    edits_.push_back({index_.offset(region.begin), index_.offset(region.end), std::move(text)});
  }

  std::string lines_text(const std::vector<std::string>& lines) const {
    std::string out;
    for (const auto& line : lines) out += line + eol_;
    return out;
  }

  void insert_at_end(const std::vector<std::string>& lines) {
    const bool needs_break = !text_.empty() && text_.back() != '\n';
    edits_.push_back({text_.size(), text_.size(), (needs_break ? eol_ : "") + lines_text(lines)});
  }

  void insert_lines_after(std::size_t line, const std::vector<std::string>& lines) {
    const std::size_t at = index_.next_line_start(line);
    if (at == text_.size()) {
      insert_at_end(lines);
      return;
    }
    edits_.push_back({at, at, lines_text(lines)});
  }

  // Before a header line and the comment lines directly above it (they describe that section).
  void insert_block_before(std::size_t header_line, const std::vector<std::string>& lines) {
    std::size_t line = header_line;
    while (line > 1 && trim_blanks(index_.line_text(line - 1)).starts_with("#")) --line;
    const std::size_t at = index_.line_start(line);
    edits_.push_back({at, at, lines_text(lines)});
  }

  Result<std::string> apply() {
    for (const std::size_t line : deleted_lines_) {
      edits_.push_back({index_.line_start(line), index_.next_line_start(line), {}, 2});
    }
    std::stable_sort(edits_.begin(), edits_.end(), [](const Edit& a, const Edit& b) {
      return a.begin != b.begin ? a.begin < b.begin : a.rank < b.rank;
    });
    std::string out;
    out.reserve(text_.size() + 512);
    std::size_t cursor = 0;
    for (const Edit& edit : edits_) {
      if (edit.begin < cursor) return fail(std::string(kPrefix) + "overlapping edits");
      out.append(text_.substr(cursor, edit.begin - cursor));
      out += edit.text;
      cursor = edit.end;
    }
    out.append(text_.substr(cursor));
    return out;
  }

  std::string_view text_;
  LineIndex index_;
  const toml::table& root_;
  const ProviderSettings& settings_;
  std::string eol_;
  Fresh fresh_;
  std::vector<Edit> edits_;
  std::set<std::size_t> deleted_lines_;
  std::vector<std::string> new_top_lines_;
};

template <class T>
bool value_is(const toml::node* node, const T& expected) {
  if (node == nullptr) return false;
  const auto value = node->value_exact<T>();
  return value && *value == expected;
}

// The edited text must parse and select the provider; otherwise config.toml is left alone.
Result<void> check_selects_provider(std::string_view text, const ProviderSettings& settings) {
  toml::table doc;
  try {
    doc = toml::parse(text);
  } catch (const toml::parse_error& error) {
    return fail(std::string(kPrefix) + "edited text does not parse: " + std::string(error.description()));
  }
  const toml::table* providers = doc.get_as<toml::table>("model_providers");
  const toml::table* entry = providers ? providers->get_as<toml::table>(settings.provider_id) : nullptr;
  const bool selected = value_is<std::string>(doc.get("model"), settings.model) &&
                        value_is<std::string>(doc.get("model_provider"), settings.provider_id) && entry &&
                        value_is<std::string>(entry->get("name"), std::string(kProviderDisplayName)) &&
                        value_is<std::string>(entry->get("base_url"), settings.base_url) &&
                        value_is<std::string>(entry->get("wire_api"), std::string(kProviderWireApi)) &&
                        value_is<bool>(entry->get("requires_openai_auth"), true) && !entry->contains("env_key");
  if (!selected) return fail(std::string(kPrefix) + "edited text does not select provider " + settings.provider_id);
  return ok();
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
  const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  return bare ? std::string(key) : toml_basic_string(key);
}

LegacyProfileEdit comment_out_legacy_profile(std::string_view text) {
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error&) {
    return {std::string(text), std::nullopt};
  }
  const auto found = root.find("profile");
  if (found == root.end() || form_of(found->first, found->second) != Form::KeyValue) {
    return {std::string(text), std::nullopt};
  }
  const LineIndex index(text);
  const std::size_t first = found->first.source().begin.line;
  const std::size_t last = found->second.source().end.line;
  LegacyProfileEdit edit;
  edit.text.reserve(text.size() + 2 * (last - first + 1));
  std::string original;
  std::size_t cursor = 0;
  for (std::size_t line = first; line <= last; ++line) {
    // A byte order mark stays in front of the first line.
    const std::size_t start = index.line_start(line);
    edit.text.append(text.substr(cursor, start - cursor));
    edit.text += "# ";
    cursor = start;
    if (!original.empty()) original += '\n';
    original += index.line_text(line);
  }
  edit.text.append(text.substr(cursor));
  edit.line = std::move(original);
  return edit;
}

Result<std::string> edit_codex_config(std::string_view text, const ProviderSettings& settings) {
  toml::table root;
  std::string_view base = text;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error&) {
    // Text that is not TOML survives only in the backup; start from an empty document.
    base = {};
    root = toml::table();
  }
  auto edited = ConfigEditor(base, root, settings).run();
  if (!edited) return edited;
  if (auto checked = check_selects_provider(*edited, settings); !checked) return checked.failure();
  return edited;
}

}  // namespace cvn

/*
 * Rewrites the text of config.toml so that it selects one provider, changing only the spans that
 * must change. edit_codex_config parses the text, falling back to an empty document when it does
 * not parse. ProviderRules then queues edits into a TomlTextEditor against the parsed tree: first
 * top-level model and model_provider, then the model_providers.{id} entry, and it applies them all
 * at once. check_selects_provider parses the result again and refuses it unless every expected
 * value is there. comment_out_legacy_profile works on its own and only puts "# " in front of a
 * top-level profile key.
 */
#include "codex/codex_config_writer.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "base/toml_text_editor.hpp"

namespace cvn {
namespace {

// Every failure text of this file starts with this prefix, including editor errors passed up
// through editor_failure.
constexpr std::string_view kPrefix = "edit Codex config: ";

Failure editor_failure(const std::string& error) { return fail(std::string(kPrefix) + error); }

// The provider rules: which keys of config.toml change and where new ones go. The text itself is
// changed through TomlTextEditor.
class ProviderRules {
 public:
  // fresh_ holds the four provider keys in the order they are written, each value already rendered
  // as TOML text (requires_openai_auth as the bare boolean true). root_ and settings_ are
  // references, so both must outlive the object, and root must be the parse of the same text the
  // editor holds.
  ProviderRules(std::string_view text, const toml::table& root, const ProviderSettings& settings)
      : editor_(text), root_(root), settings_(settings), fresh_({{"name", toml_basic_string(kProviderDisplayName)}, {"base_url", toml_basic_string(settings.base_url)}, {"wire_api", toml_basic_string(kProviderWireApi)}, {"requires_openai_auth", "true"}}) {}

  // Edits are only queued until apply(). add_top_level_lines runs last because set_provider may
  // queue its own top-level model_providers line, so new lines come out as model, model_provider,
  // model_providers.
  Result<std::string> run() {
    set_top_level("model", toml_basic_string(settings_.model));
    set_top_level("model_provider", toml_basic_string(settings_.provider_id));
    if (auto provider = set_provider(); !provider) return provider.failure();
    add_top_level_lines();
    auto edited = editor_.apply();
    if (!edited) return editor_failure(edited.error());
    return edited;
  }

 private:
  using Fresh = std::vector<std::pair<std::string, std::string>>;
  using Order = TomlTextEditor::Order;

  // ---- top-level keys

  void set_top_level(std::string_view name, const std::string& value) {
    // Three cases: a missing key becomes a new top-level line, a plain `key = value` gets only its
    // value replaced, and a key written as a table is removed and then added again as a line.
    const auto found = root_.find(name);
    const std::string line = toml_key(name) + " = " + value;
    if (found == root_.end()) {
      new_top_lines_.push_back(line);
      return;
    }
    const auto& [key, node] = *found;
    if (toml_form_of(key, node) == TomlForm::KeyValue) {
      editor_.replace_value(node, value);
      return;
    }
    // A table (header or dotted keys) cannot hold the string's place: remove it, add the key anew.
    editor_.remove_definition(key, node);
    new_top_lines_.push_back(line);
  }

  // New top-level keys go before every other edit at the same place.
  void add_top_level_lines() {
    // The lines go after the last top-level key when last_entry_line finds one. Otherwise they go
    // before the first section header, with an empty line after them. With neither, they go at the
    // end of the text.
    if (new_top_lines_.empty()) return;
    if (const auto last = TomlTextEditor::last_entry_line(root_)) {
      editor_.insert_lines_after(*last, new_top_lines_, Order::first);
    } else if (const auto first = TomlTextEditor::first_header_line(root_)) {
      auto block = new_top_lines_;
      block.emplace_back();
      editor_.insert_lines_before_section(*first, block, Order::first);
    } else {
      editor_.insert_lines_at_end(new_top_lines_, Order::first);
    }
  }

  // ---- the provider entry

  Result<void> set_provider() {
    // With no model_providers key at all, the whole table is queued as one top-level line:
    // model_providers = { {id} = { the four fresh keys } }.
    const std::string& id = settings_.provider_id;
    const auto providers_found = root_.find("model_providers");
    if (providers_found == root_.end()) {
      new_top_lines_.push_back("model_providers = " +
                               toml_inline_table({toml_key(id) + " = " + fresh_provider_inline()}));
      return ok();
    }
    const auto& [providers_key, providers_node] = *providers_found;
    const toml::table* providers = providers_node.as_table();
    // A scalar or array under model_providers cannot hold an entry, so the edit is refused instead
    // of overwriting it.
    if (providers == nullptr) return fail(std::string(kPrefix) + "model_providers is not a table");
    const auto entry_found = providers->find(id);
    if (entry_found != providers->end() && !entry_found->second.is_table()) {
      return fail(std::string(kPrefix) + "model_providers." + toml_key(id) + " is not a table");
    }

    if (providers->is_inline()) return rewrite_inline_providers(*providers);

    const std::string new_entry_line = toml_key(id) + " = " + fresh_provider_inline();
    if (entry_found == providers->end()) {
      if (toml_form_of(providers_key, providers_node) == TomlForm::Dotted) {
        new_top_lines_.push_back("model_providers." + new_entry_line);
      } else if (editor_.header_names_table(*providers, 1)) {
        const auto after = TomlTextEditor::last_entry_line(*providers).value_or(providers->source().begin.line);
        editor_.insert_lines_after(after, {new_entry_line});
      } else {
        // Only sub-tables such as [model_providers.other] exist: give the table a header of its own.
        editor_.insert_lines_before_section(TomlTextEditor::first_line_of(*providers),
                                            {"[model_providers]", new_entry_line, ""});
      }
      return ok();
    }

    const auto& [entry_key, entry_node] = *entry_found;
    const toml::table& entry = *entry_node.as_table();
    // An entry written in braces is replaced as one span by its re-rendered form, which keeps its
    // other keys.
    if (entry.is_inline()) {
      auto rendered = render_provider_from(entry);
      if (!rendered) return rendered.failure();
      editor_.replace_span(entry.source(), *rendered);
      return ok();
    }
    const TomlForm entry_form = toml_form_of(entry_key, entry_node);
    // Existing definitions of the fresh keys and of env_key are removed, so the new section does
    // not define them a second time.
    if (entry_form == TomlForm::Header && !editor_.header_names_table(entry, 2)) {
      // Only sub-tables such as [model_providers.{id}.extra] exist: add the entry's own section.
      std::vector<std::string> block = {"[model_providers." + toml_key(id) + "]"};
      for (const auto& [name, value] : fresh_) {
        editor_.remove_child(entry, name);
        block.push_back(toml_key(name) + " = " + value);
      }
      editor_.remove_child(entry, "env_key");
      block.emplace_back();
      editor_.insert_lines_before_section(TomlTextEditor::first_line_of(entry), block);
      return ok();
    }
    // Under dotted keys, new keys repeat the key path that leads to the entry ("corvane." under
    // [model_providers], "model_providers.corvane." at the top level).
    const std::string prefix = entry_form == TomlForm::Dotted
                                   ? editor_.statement_key_prefix(entry).value_or(toml_key(id) + ".")
                                   : std::string();
    // A fresh key already written as a plain key/value keeps its line and gets a new value. One
    // written as a sub-table, or not written at all, is removed if present and appended after the
    // entry's last key, with the prefix in front.
    std::vector<std::string> added;
    for (const auto& [name, value] : fresh_) {
      const auto child = entry.find(name);
      if (child != entry.end() && toml_form_of(child->first, child->second) == TomlForm::KeyValue) {
        editor_.replace_value(child->second, value);
        continue;
      }
      editor_.remove_child(entry, name);
      added.push_back(prefix + toml_key(name) + " = " + value);
    }
    editor_.remove_child(entry, "env_key");
    if (!added.empty()) {
      editor_.insert_lines_after(TomlTextEditor::last_entry_line(entry).value_or(entry.source().begin.line), added);
    }
    return ok();
  }

  // model_providers written in braces: render it again, keeping every other entry as written.
  Result<void> rewrite_inline_providers(const toml::table& providers) {
    // Example with id p: { a = { x = 1 }, p.base_url = "old", b = 1 } gives out = [a, slot, b] and
    // provider_entries = [base_url = "old"]. The slot becomes p = { base_url = new, name,
    // wire_api, requires_openai_auth }, so the provider stays where it was first mentioned.
    auto entries = read_toml_inline_table(editor_.span_text(providers.source()));
    if (!entries) return editor_failure(entries.error());
    std::vector<std::string> out;
    std::vector<TomlInlineEntry> provider_entries;
    std::optional<std::size_t> provider_slot;
    for (auto& entry : *entries) {
      if (entry.path.front() != settings_.provider_id) {
        out.push_back(render_toml_inline_entry(entry));
        continue;
      }
      // Only the first matching entry reserves a slot; later ones merge into it, so the provider
      // appears once.
      if (!provider_slot) {
        provider_slot = out.size();
        out.emplace_back();
      }
      if (entry.path.size() == 1) {  // the entry itself in braces
        auto inner = read_toml_inline_table(entry.value);
        if (!inner) return editor_failure(inner.error());
        for (auto& item : *inner) provider_entries.push_back(std::move(item));
      } else {  // dotted: `{id}.key = value`
        TomlInlineEntry relative;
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
    editor_.replace_span(providers.source(), toml_inline_table(out));
    return ok();
  }

  Result<std::string> render_provider_from(const toml::table& entry) {
    // Reads the entry's own source text instead of the parsed table, so the other keys keep their
    // value text as written.
    auto entries = read_toml_inline_table(editor_.span_text(entry.source()));
    if (!entries) return editor_failure(entries.error());
    return render_provider(*entries);
  }

  // The provider entry in braces: its own keys replaced in place, others kept, missing ones appended.
  std::string render_provider(const std::vector<TomlInlineEntry>& existing) const {
    // Entries are matched by the first part of their path, and each fresh key is written once, at
    // its first position. Later duplicates and every env_key entry are dropped. Example: [base_url
    // = "a", extra = 1, name = "n"] gives base_url, extra = 1 and name, the fresh ones with new
    // values, then wire_api and requires_openai_auth appended.
    std::vector<std::string> out;
    std::set<std::string> written;
    for (const auto& entry : existing) {
      const std::string& name = entry.path.front();
      if (name == "env_key") continue;
      const auto fresh = std::find_if(fresh_.begin(), fresh_.end(), [&](const auto& f) { return f.first == name; });
      if (fresh == fresh_.end()) {
        out.push_back(render_toml_inline_entry(entry));
      } else if (written.insert(name).second) {
        out.push_back(toml_key(name) + " = " + fresh->second);
      }
    }
    for (const auto& [name, value] : fresh_) {
      if (!written.contains(name)) out.push_back(toml_key(name) + " = " + value);
    }
    return toml_inline_table(out);
  }

  std::string fresh_provider_inline() const { return render_provider({}); }

  TomlTextEditor editor_;
  const toml::table& root_;
  const ProviderSettings& settings_;
  Fresh fresh_;
  std::vector<std::string> new_top_lines_;
};

// value_exact matches the TOML type exactly, so an integer 1 never equals true; a missing node
// gives false.
template <class T>
bool value_is(const toml::node* node, const T& expected) {
  if (node == nullptr) return false;
  const auto value = node->value_exact<T>();
  return value && *value == expected;
}

// The edited text must parse and select the provider; otherwise config.toml is left alone.
Result<void> check_selects_provider(std::string_view text, const ProviderSettings& settings) {
  // Verifies on a fresh parse that both top-level strings are set, that every fresh key in
  // model_providers.{id} has its exact value and type, and that env_key is gone.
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

LegacyProfileEdit comment_out_legacy_profile(std::string_view text) {
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error&) {
    return {std::string(text), std::nullopt};
  }
  const auto found = root.find("profile");
  if (found == root.end() || toml_form_of(found->first, found->second) != TomlForm::KeyValue) {
    return {std::string(text), std::nullopt};
  }
  // "# " in front of each line; a byte order mark stays in front of the first line.
  TomlTextEditor editor(text);
  std::string original;
  // The range runs from the key's first line to the value's last line, so a value spread over
  // several lines is commented out whole. original collects each line's text, joined by line
  // feeds.
  for (std::size_t line = found->first.source().begin.line; line <= found->second.source().end.line; ++line) {
    editor.insert_at_line_start(line, "# ");
    if (!original.empty()) original += '\n';
    original += editor.line_text(line);
  }
  auto edited = editor.apply();
  if (!edited) return {std::string(text), std::nullopt};  // insertions alone never overlap
  return {std::move(edited).value(), std::move(original)};
}

Result<std::string> edit_codex_config(std::string_view text, const ProviderSettings& settings) {
  toml::table root;
  // base is emptied only when parsing fails, so the editor text and root always describe the same
  // document.
  std::string_view base = text;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error&) {
    // Text that is not TOML survives only in the backup; start from an empty document.
    base = {};
    root = toml::table();
  }
  auto edited = ProviderRules(base, root, settings).run();
  if (!edited) return edited;
  // Text that does not parse or does not select the provider is returned as a failure, and the
  // edit is discarded.
  if (auto checked = check_selects_provider(*edited, settings); !checked) return checked.failure();
  return edited;
}

}  // namespace cvn

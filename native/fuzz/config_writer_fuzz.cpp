// The config.toml editor. For any text: the edit succeeds, or (for TOML whose model_providers or
// provider entry is not a table) fails with that error. A result parses, selects the provider, and
// when the text was TOML, keeps every value outside the edited keys and every line that does not
// define model, model_provider or model_providers, byte for byte and in order.
#include <toml++/toml.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "codex/codex_config_writer.hpp"
#include "fuzz_check.hpp"

namespace {

// The provider id here is the one check_selected looks up and the one named in the accepted error
// texts.
const cvn::ProviderSettings kSettings{"gpt-5-codex", "corvane", "https://relay.example/v1"};
// These are the top-level keys the edit may rewrite; every other top-level value must survive.
// std::less<> lets contains() take the key's text without building a std::string.
const std::set<std::string, std::less<>> kEditedTopLevel = {"model", "model_provider", "model_providers"};
// These are the keys inside the selected provider's entry that the editor may set or remove; any
// other key of that entry must be kept.
const std::set<std::string, std::less<>> kEditedEntryKeys = {"name", "base_url", "wire_api",
                                                             "requires_openai_auth", "env_key"};

// Input that is not TOML yields nullopt. The caller then checks only that the result selects the
// provider, not that anything was preserved.
std::optional<toml::table> parse(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

// Values are compared by their toml++ printed form. "<absent>" makes a missing key differ from any
// present value.
std::string rendered(const toml::node* node) {
  if (node == nullptr) return "<absent>";
  std::ostringstream out;
  node->visit([&out](const auto& value) { out << value; });
  return out.str();
}

// Lines without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  // The loop runs while start <= size, so "a\r\nb\n" yields "a", "b", "" and empty text yields one
  // empty line.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Every line a key's value is written on: key/value lines and header lines, at any depth.
void definition_lines(const toml::key& key, const toml::node& node, std::set<std::size_t>& out) {
  // A header table contributes its key line and header line, then its children. An array of header
  // tables contributes each element's header line and children. Any other value covers every line
  // from its key to the value's end, such as a four-line args array.
  if (const toml::table* table = node.as_table(); table && !table->is_inline()) {
    out.insert(key.source().begin.line);
    out.insert(node.source().begin.line);
    for (const auto& [child_key, child] : *table) definition_lines(child_key, child, out);
  } else if (const toml::array* array = node.as_array(); array && array->is_array_of_tables() &&
                                                         !array->empty() && !array->front().as_table()->is_inline()) {
    for (const auto& element : *array) {
      out.insert(element.source().begin.line);
      for (const auto& [child_key, child] : *element.as_table()) definition_lines(child_key, child, out);
    }
  } else {
    for (auto line = key.source().begin.line; line <= node.source().end.line; ++line) out.insert(line);
  }
}

void check_selected(const toml::table& doc, std::string_view text) {
  // value_exact yields an optional, so a wrong type or a missing key compares unequal to the
  // expected text below.
  const toml::table* entry = doc["model_providers"][kSettings.provider_id].as_table();
  fuzz_check(doc["model"].value_exact<std::string>() == kSettings.model, "model", text);
  fuzz_check(doc["model_provider"].value_exact<std::string>() == kSettings.provider_id, "model_provider", text);
  fuzz_check(entry != nullptr, "provider entry", text);
  // This dereference is reached only when entry is non-null, because fuzz_check aborts on the line
  // above.
  fuzz_check((*entry)["base_url"].value_exact<std::string>() == kSettings.base_url, "base_url", text);
  fuzz_check((*entry)["requires_openai_auth"].value_exact<bool>() == true, "requires_openai_auth", text);
  fuzz_check(!entry->contains("env_key"), "env_key removed", text);
}

// Every old top-level value outside the edited keys must render the same afterwards, and no new
// top-level key may appear. Other providers must stay intact, as must the selected entry's keys
// outside kEditedEntryKeys.
void check_values_kept(const toml::table& before, const toml::table& after, std::string_view text) {
  for (const auto& [key, node] : before) {
    if (kEditedTopLevel.contains(key.str())) continue;
    fuzz_check(rendered(&node) == rendered(after.get(key.str())), "value kept", text);
  }
  for (const auto& [key, node] : after) {
    fuzz_check(kEditedTopLevel.contains(key.str()) || before.contains(key.str()), "no new top-level key", text);
  }
  const toml::table* old_providers = before["model_providers"].as_table();
  // Without an old model_providers table there are no providers or entry keys to compare.
  if (old_providers == nullptr) return;
  for (const auto& [id, provider] : *old_providers) {
    if (id.str() == kSettings.provider_id) continue;
    fuzz_check(rendered(&provider) == rendered(after["model_providers"][id.str()].node()), "other provider kept", text);
  }
  const toml::table* old_entry = (*old_providers)[kSettings.provider_id].as_table();
  if (old_entry == nullptr) return;
  for (const auto& [key, node] : *old_entry) {
    if (kEditedEntryKeys.contains(key.str())) continue;
    fuzz_check(rendered(&node) == rendered(after["model_providers"][kSettings.provider_id][key.str()].node()),
               "provider's own key kept", text);
  }
}

// Collects the source lines of the edited top-level keys. Every other old line must then appear in
// the new text as a subsequence. next only moves forward, so one new line cannot match two old
// ones.
void check_lines_kept(const toml::table& before, std::string_view text, std::string_view edited) {
  std::set<std::size_t> edited_lines;
  for (const auto& [key, node] : before) {
    if (kEditedTopLevel.contains(key.str())) definition_lines(key, node, edited_lines);
  }
  // A byte order mark belongs to the file, not to its first line: it stays in front when lines
  // are inserted above the first one.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  fuzz_check(text.starts_with(kBom) == edited.starts_with(kBom), "byte order mark kept", text);
  if (text.starts_with(kBom)) {
    text.remove_prefix(kBom.size());
    edited.remove_prefix(kBom.size());
  }
  const auto old_lines = lines_of(text);
  const auto new_lines = lines_of(edited);
  std::size_t next = 0;
  for (std::size_t i = 0; i < old_lines.size(); ++i) {
    if (edited_lines.contains(i + 1)) continue;
    while (next < new_lines.size() && new_lines[next] != old_lines[i]) ++next;
    fuzz_check(next < new_lines.size(), "line kept in order", old_lines[i]);
    ++next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<toml::table> before = parse(text);
  auto edited = cvn::edit_codex_config(text, kSettings);
  if (!edited) {
    const std::string& error = edited.error();
    // Failure is allowed only for input that parsed as TOML; text that is not TOML must be
    // replaced, so failing on it aborts.
    fuzz_check(before.has_value(), "text that is not TOML is replaced", error);
    fuzz_check(error == "edit Codex config: model_providers is not a table" ||
                   error == "edit Codex config: model_providers.corvane is not a table",
               "only entries that are not tables fail", error);
    return 0;
  }
  const std::optional<toml::table> after = parse(*edited);
  fuzz_check(after.has_value(), "the result parses", *edited);
  check_selected(*after, *edited);
  // The preservation checks need the parsed original, so non-TOML input stops after the selection
  // check.
  if (!before) return 0;
  check_values_kept(*before, *after, text);
  check_lines_kept(*before, text, *edited);
  return 0;
}

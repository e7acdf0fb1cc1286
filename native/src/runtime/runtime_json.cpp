/*
 * Parses JSON with the library's callback parser while keeping a stack of sets, one for each
 * object currently open. Every member name is checked against the set of the innermost open
 * object. A repeat throws a private exception, which is turned into a failure just as the
 * library's own parse errors are.
 */
#include "runtime/runtime_json.hpp"

#include "base/json_text.hpp"

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace cvn {

namespace {

struct DuplicateMember : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

Result<nlohmann::json> parse_json_rejecting_duplicates(std::string_view text) {
  std::vector<std::set<std::string>> open_objects;
  auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) {
      open_objects.emplace_back();
    } else if (event == Event::object_end) {
      // Each object has its own set, so {"a":{"a":1}} is accepted while {"a":1,"a":2} fails.
      if (!open_objects.empty()) open_objects.pop_back();
    } else if (event == Event::key && !open_objects.empty()) {
      const auto& name = parsed.get_ref<const std::string&>();
      if (!open_objects.back().insert(name).second) {
        throw DuplicateMember("duplicate member \"" + name + "\"");
      }
    }
    // Returning true keeps every parsed value; the callback only watches.
    return true;
  };
  try {
    return nlohmann::json::parse(text.begin(), text.end(), watch);
  } catch (const DuplicateMember& e) {
    return fail(e.what());
  } catch (const nlohmann::json::exception& e) {
    return fail(json_error_description(e));
  }
}

}  // namespace cvn

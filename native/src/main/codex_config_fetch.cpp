/*
 * Fetches the service's Codex settings and decodes them strictly. fetch_codex_config sends an
 * authenticated GET and turns transport, body and non-2xx failures into worded errors. It then
 * hands a 2xx body to decode_codex_config. Decoding runs nlohmann's SAX parser over a
 * CountingIterator that advances a shared byte counter, and ConfigReader reads that counter to
 * place each fault at a line and column. Only known top-level fields are kept; unknown members of
 * any type are read past.
 */
#include "main/codex_config_fetch.hpp"

#include <cstring>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "main/json_text.hpp"

namespace cvn {
namespace {

using json = nlohmann::json;

// Maps a status code to its reason phrase, or returns null for an unlisted code, which
// http_status_text then renders as a placeholder.
const char* reason_phrase(long code) {
  // The IANA HTTP Status Code Registry.
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

// These are the only top-level members whose values are kept and type-checked.
constexpr const char* kFields[] = {"base_url", "api_key", "env_key", "model", "model_provider"};

bool is_field(const std::string& key) {
  for (const char* field : kFields) {
    if (key == field) return true;
  }
  return false;
}

// Required fields may not be null: decode_codex_config relies on both being present with string
// values.
bool is_required(const std::string& key) { return key == "base_url" || key == "api_key"; }

// Reads the answer in one pass and stops at the first fault, placing it at the token just read.
class ConfigReader : public nlohmann::json_sax<json> {
 public:
  // consumed is held by reference because it is the counter that CountingIterator increments, so
  // each callback sees how many bytes the parser has taken.
  ConfigReader(std::string_view text, const std::size_t& consumed) : text_(text), consumed_(consumed) {}

  // Only known fields at depth 1 are stored here; an absent field has no entry, and
  // decode_codex_config turns that into nullopt through operator[].
  std::map<std::string, std::optional<std::string>> values;  // nullopt: given as null
  // This stays empty while parsing goes well; fail or parse_error set it just before returning
  // false to stop the parse.
  std::string error;

  bool null() override { return scalar(json(nullptr), false); }
  bool boolean(bool value) override { return scalar(json(value), false); }
  bool number_integer(number_integer_t value) override { return scalar(json(value), true); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(json(value), true); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(json(value), true); }
  bool binary(binary_t&) override { return scalar(json(), false); }

  bool string(string_t& value) override {
    // Depth 0 means the whole document is this string instead of an object.
    if (depth_ == 0) return fail_top_level(describe_json_string(value), consumed_);
    // Only depth-1 values are judged; a string inside a nested value is skipped, because key_ is
    // only updated at depth 1.
    if (depth_ == 1 && is_field(key_)) values[key_] = value;
    return true;
  }

  bool start_object(std::size_t) override {
    // A field that holds an object fails before depth grows, positioned just after the opening
    // brace.
    if (depth_ == 1 && is_field(key_)) return fail_field_type("map");
    ++depth_;
    return true;
  }

  bool end_object() override {
    --depth_;
    // Back at depth 0 the top-level object has closed, so every member has been seen and the
    // required check is complete regardless of member order.
    if (depth_ == 0) {
      for (const char* required : {"base_url", "api_key"}) {
        if (!values.contains(required)) return fail(std::string("missing field `") + required + "`", consumed_);
      }
    }
    return true;
  }

  bool start_array(std::size_t) override {
    if (depth_ == 0) return fail_top_level("sequence", consumed_);
    if (depth_ == 1 && is_field(key_)) return fail_field_type("sequence");
    ++depth_;
    return true;
  }

  bool end_array() override {
    --depth_;
    return true;
  }

  bool key(string_t& name) override {
    if (depth_ == 1) {
      // A repeated top-level key fails even when it is not a known field, so no later duplicate
      // can replace an earlier value.
      if (!seen_.insert(name).second) return fail("duplicate field `" + name + "`", consumed_);
      key_ = name;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // Syntax faults are worded from the parser's exception instead of through fail, so no
    // line_column_text suffix is added here.
    error = json_error_description(ex);
    return false;
  }

 private:
  bool scalar(const json& value, bool is_number) {
    std::size_t position = consumed_;
    // A number is only known to end once the byte after it has been read.
    if (is_number && position > 0 && std::strchr("0123456789+-.eE", text_[position - 1]) == nullptr) --position;
    if (depth_ == 0) return fail_top_level(describe_json_value(value), position);
    if (depth_ == 1 && is_field(key_)) {
      // A null optional field is recorded as nullopt. A null required field, or any non-string
      // value, fails.
      if (value.is_null() && !is_required(key_)) {
        values[key_] = std::nullopt;
        return true;
      }
      return fail("invalid type: " + describe_json_value(value) + ", expected a string", position);
    }
    return true;
  }

  bool fail_field_type(const std::string& found) {
    return fail("invalid type: " + found + ", expected a string", consumed_);
  }

  bool fail_top_level(const std::string& found, std::size_t position) {
    return fail("invalid type: " + found + ", expected struct CodexConfigResponse", position);
  }

  bool fail(const std::string& what, std::size_t position) {
    error = what + " at " + line_column_text(text_, position);
    return false;
  }

  std::string_view text_;
  // This refers to the caller's local counter, so the reader must not outlive that caller's decode
  // call.
  const std::size_t& consumed_;
  // 0 is outside the document and 1 is inside the top-level object; only keys and values at depth
  // 1 are judged.
  int depth_ = 0;
  std::string key_;
  std::set<std::string> seen_;
};

// A byte iterator that counts how far the JSON reader has got.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // consumed is null for the end iterator, which is never advanced; only the begin iterator counts
  // bytes.
  CountingIterator(const char* at, std::size_t* consumed) : at_(at), consumed_(consumed) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    if (consumed_ != nullptr) ++*consumed_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  // Equality compares positions only, so the begin iterator meets the end iterator whatever their
  // counters hold.
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  std::size_t* consumed_;
};

}  // namespace

std::string http_status_text(long code) {
  const char* phrase = reason_phrase(code);
  // Example: 404 gives "404 Not Found", and the unlisted 299 gives "299 <unknown status code>".
  return std::to_string(code) + " " + (phrase ? phrase : "<unknown status code>");
}

Result<CodexConfigResponse> decode_codex_config(std::string_view body) {
  std::size_t consumed = 0;
  ConfigReader reader(body, consumed);
  const bool read = json::sax_parse(CountingIterator(body.data(), &consumed),
                                    CountingIterator(body.data() + body.size(), nullptr), &reader);
  // Falls back to a fixed text when no handler left a description.
  if (!read) return fail(reader.error.empty() ? "unreadable answer" : reader.error);
  auto& values = reader.values;
  CodexConfigResponse response;
  // A successful parse means the reader stored both required fields as strings, so these optionals
  // hold values.
  response.base_url = *values["base_url"];
  response.api_key = *values["api_key"];
  // operator[] gives nullopt for an absent optional field, the same as for one given as null.
  response.env_key = values["env_key"];
  response.model = values["model"];
  response.model_provider = values["model_provider"];
  return response;
}

Result<CodexConfigResponse> fetch_codex_config(HttpClient& http, const std::string& api_base,
                                               const std::string& access_token, std::chrono::milliseconds timeout) {
  // This is checked before any request is sent: an empty base or an empty token fails with the
  // login wording.
  if (api_base.empty() || access_token.empty()) return fail("login session is required");
  HttpRequest request;
  request.url = api_base + "/client/codex-config";
  request.headers = {{"Accept", "application/json"}};
  request.sensitive_headers = {{"Authorization", "Bearer " + access_token}};
  request.timeout = timeout;

  auto response = http.get(request);
  if (!response) return fail("request Codex config: " + response.error());
  if (response->body_error) return fail("read Codex config response: " + *response->body_error);
  // Any status outside 200..299, redirects included, fails and quotes the raw body, for example
  // "Codex config HTTP 401 Unauthorized: {body}".
  if (response->status < 200 || response->status > 299) {
    return fail("Codex config HTTP " + http_status_text(response->status) + ": " + response->body);
  }
  auto decoded = decode_codex_config(response->body);
  if (!decoded) return fail("decode Codex config: " + decoded.error());
  return decoded;
}

}  // namespace cvn

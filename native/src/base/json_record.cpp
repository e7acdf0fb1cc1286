#include "base/json_record.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"

namespace cvn {
namespace {

using json = nlohmann::json;

bool contains(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Walks the text once, keeping the top-level members it knows and stopping at the first fault
// with a description that says where it is. `consumed` counts the bytes read so far, so a
// fault can be placed at the token just read.
class RecordReader : public nlohmann::json_sax<json> {
 public:
  RecordReader(std::string_view text, const std::size_t& consumed, const TextRecordShape& shape)
      : text_(text), consumed_(consumed), shape_(shape) {}

  TextRecord values;
  std::string error;

  bool null() override { return scalar(json(nullptr), false); }
  bool boolean(bool value) override { return scalar(json(value), false); }
  bool number_integer(number_integer_t value) override { return scalar(json(value), true); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(json(value), true); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(json(value), true); }
  bool binary(binary_t&) override { return scalar(json(), false); }

  bool string(string_t& value) override {
    if (depth_ == 0) return fail_type(describe_json_string(value), consumed_);
    if (depth_ == 1 && is_known(key_)) values[key_] = value;
    return true;
  }

  bool start_object(std::size_t) override {
    if (depth_ == 1 && is_known(key_)) return fail_member_type("map");
    ++depth_;
    return true;
  }

  bool end_object() override {
    --depth_;
    if (depth_ == 0) {
      for (std::string_view required : shape_.required) {
        if (!values.contains(required)) {
          return fail("missing field `" + std::string(required) + "`", consumed_);
        }
      }
    }
    return true;
  }

  bool start_array(std::size_t) override {
    if (depth_ == 0) return fail_type("sequence", consumed_);
    if (depth_ == 1 && is_known(key_)) return fail_member_type("sequence");
    ++depth_;
    return true;
  }

  bool end_array() override {
    --depth_;
    return true;
  }

  bool key(string_t& name) override {
    if (depth_ == 1) {
      if (!seen_.insert(name).second) return fail("duplicate field `" + name + "`", consumed_);
      key_ = name;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = json_error_description(ex);
    // Syntax errors name their place; a number too large for a double ("number overflow
    // parsing '1e999'") does not.
    if (error.find(" at line ") == std::string::npos) return fail(error, number_end());
    return false;
  }

 private:
  bool is_known(std::string_view key) const {
    return contains(shape_.required, key) || contains(shape_.optional, key);
  }

  // A number is only known to end once the byte after it has been read.
  std::size_t number_end() const {
    std::size_t position = consumed_;
    if (position > 0 && std::strchr("0123456789+-.eE", text_[position - 1]) == nullptr) --position;
    return position;
  }

  bool scalar(const json& value, bool is_number) {
    const std::size_t position = is_number ? number_end() : consumed_;
    if (depth_ == 0) return fail_type(describe_json_value(value), position);
    if (depth_ == 1 && is_known(key_)) {
      if (value.is_null() && contains(shape_.optional, key_)) {
        values[key_] = std::nullopt;
        return true;
      }
      return fail("invalid type: " + describe_json_value(value) + ", expected a string", position);
    }
    return true;
  }

  bool fail_member_type(const std::string& found) {
    return fail("invalid type: " + found + ", expected a string", consumed_);
  }

  bool fail_type(const std::string& found, std::size_t position) {
    return fail("invalid type: " + found + ", expected struct " + std::string(shape_.type_name), position);
  }

  bool fail(const std::string& what, std::size_t position) {
    error = what + " at " + line_column_text(text_, position);
    return false;
  }

  std::string_view text_;
  const std::size_t& consumed_;
  const TextRecordShape& shape_;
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
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  std::size_t* consumed_;
};

}  // namespace

Result<TextRecord> read_text_record(std::string_view text, const TextRecordShape& shape) {
  // The JSON library skips a leading byte-order mark; JSON text has none, so it is no value.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value at line 1 column 1");
  std::size_t consumed = 0;
  RecordReader reader(text, consumed, shape);
  const bool read = json::sax_parse(CountingIterator(text.data(), &consumed),
                                    CountingIterator(text.data() + text.size(), nullptr), &reader);
  if (!read) return fail(reader.error);
  return std::move(reader.values);
}

}  // namespace cvn

/*
 * Trims white space, then every trailing "/": " host/api// " becomes "host/api"; build_api_base
 * applies this to the compiled-in value.
 */
#include "base/constants.hpp"

#include "base/text.hpp"
#include "build_config.hpp"

namespace cvn {

std::string normalize_api_base(std::string_view configured) {
  std::string base = trim_unicode_whitespace(configured);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string build_api_base() { return normalize_api_base(build::api_base); }

}  // namespace cvn

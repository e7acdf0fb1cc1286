/*
 * Registers the app scheme on a web context so every request is answered from the embedded table.
 * Each response carries a Content-Security-Policy that allows only the page's own resources plus
 * connections to the API origin. origin_of cuts that origin out of the configured base URL, and an
 * unusable base blocks connections entirely.
 */
#include "app/gtk/scheme_server.hpp"

#include <cctype>
#include <string>

#include "app/gtk/gtk_window.hpp"
#include "build_config.hpp"
#include "platform/linux/glib_handle.hpp"

namespace cvn {
namespace {

// "scheme://host[:port]" of a URL, or empty when it has no such part.
std::string origin_of(std::string_view url) {
  const auto separator = url.find("://");
  if (separator == std::string_view::npos || separator == 0) return {};
  for (const char c : url.substr(0, separator)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  const auto authority_end = url.find_first_of("/?#", separator + 3);
  const auto origin = url.substr(0, authority_end);
  if (origin.size() == separator + 3) return {};
  // Anything that would end the source expression or the directive is not a URL we serve to.
  if (origin.find_first_of(" ;,'\"\t\r\n") != std::string_view::npos) return {};
  return std::string(origin);
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& page = *static_cast<const assets::EmbeddedTable*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path is asked for as "/"; any path without its own entry gets the page.
  auto served = assets::serve(page, path != nullptr ? path : "/");
  if (!served) {
    error_handle error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const gsize size = served->bytes.size();
  object_handle<GInputStream> stream(
      g_memory_input_stream_new_from_data(g_memdup2(served->bytes.data(), size), size, g_free));
  object_handle<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(), served->content_type.c_str());
  // The policy depends only on the build's API base, so it is built on the first request and
  // reused.
  static const std::string policy = content_security_policy(build::api_base);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

std::string content_security_policy(std::string_view api_base) {
  const std::string api = origin_of(api_base);
  return "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self' data:; "
         "connect-src " +
         (api.empty() ? std::string("'none'") : api) +
         "; frame-src 'none'; child-src 'none'; worker-src 'none'; object-src 'none'; base-uri 'none'; "
         "form-action 'none'; frame-ancestors 'none'";
}

void serve_page_scheme(WebKitWebContext* context, const assets::EmbeddedTable& page) {
  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), on_page_request,
                                         const_cast<assets::EmbeddedTable*>(&page), nullptr);
}

}  // namespace cvn

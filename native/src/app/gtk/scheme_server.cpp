#include "app/gtk/scheme_server.hpp"

#include <string>

#include "app/gtk/gtk_window.hpp"
#include "platform/linux/glib_handle.hpp"

namespace cvn {
namespace {

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& page = *static_cast<const assets::EmbeddedTable*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = assets::serve(page, path != nullptr ? path : "/");
  if (!served) {
    error_handle error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const gsize size = served->bytes.size();
  object_handle<GInputStream> stream(
      g_memory_input_stream_new_from_data(g_memdup2(served->bytes.data(), size), size, g_free));
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(size), served->content_type.c_str());
}

}  // namespace

void serve_page_scheme(WebKitWebContext* context, const assets::EmbeddedTable& page) {
  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), on_page_request,
                                         const_cast<assets::EmbeddedTable*>(&page), nullptr);
}

}  // namespace cvn

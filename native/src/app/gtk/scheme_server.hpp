#pragma once
// Serves the embedded page to the web view under its own scheme (app://localhost/...).
#include <webkit2/webkit2.h>

#include "app/embedded_assets.hpp"

namespace cvn {

// The table must outlive the context.
void serve_page_scheme(WebKitWebContext* context, const assets::EmbeddedTable& page);

}  // namespace cvn

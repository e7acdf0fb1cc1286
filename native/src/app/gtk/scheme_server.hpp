#pragma once
// Serves the embedded page to the web view under its own scheme (app://localhost/...), every
// answer with the page's Content-Security-Policy.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "app/embedded_assets.hpp"

namespace cvn {

// Scripts, styles and fonts only from the page's own origin, images also as data: (the payment
// QR code), connections only to the API base's origin, no frames, plugins or form posts, and
// the page may not be framed. React sets style attributes through the CSSOM, which the policy
// does not restrict, so styles need no 'unsafe-inline'. An API base without a scheme and a host
// allows no connections.
std::string content_security_policy(std::string_view api_base);

// The table must outlive the context.
void serve_page_scheme(WebKitWebContext* context, const assets::EmbeddedTable& page);

}  // namespace cvn

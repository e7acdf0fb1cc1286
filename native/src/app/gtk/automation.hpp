#pragma once
// WebKitWebDriver sessions: the driver gets the window's one view and the product's name and
// version. Compiled into test builds only (CVN_ALLOW_AUTOMATION); the shipped binary never asks
// WebKit for automation.
#include <webkit2/webkit2.h>

namespace cvn {

// Must run before any view exists; `view` is read when a session asks for the view.
void allow_automation(WebKitWebContext* context, WebKitWebView* const* view);

}  // namespace cvn

/*
 * Turns on WebKit automation for a context. When a driver session starts, it labels the session
 * with the product name and version and answers its requests for a view with the window's view.
 * The view is read through a pointer-to-pointer at request time, so it may be created after
 * allow_automation runs.
 */
#include "app/gtk/automation.hpp"

#include <cstdio>
#include <string>

#include "build_config.hpp"

namespace cvn {
namespace {

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return *static_cast<WebKitWebView* const*>(data);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(build::product_name).c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Missing version parts stay 0, so "1.4" gives 1.4.0.
  std::sscanf(std::string(build::version).c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

}  // namespace

void allow_automation(WebKitWebContext* context, WebKitWebView* const* view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started),
                   const_cast<WebKitWebView**>(view));
}

}  // namespace cvn

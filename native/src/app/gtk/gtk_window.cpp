#include "app/gtk/gtk_window.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "build_config.hpp"
#include "app/desktop_events.hpp"
#include "app/gtk/bridge_script.hpp"
#include "platform/linux/gtk_app_handle.hpp"
#include "app/serial_worker.hpp"

namespace cvn {

namespace {

constexpr int kDefaultWidth = 560;
constexpr int kDefaultHeight = 860;
constexpr int kMinimumWidth = 520;
constexpr int kMinimumHeight = 720;

// Test builds only: CVN_TEST_PROBE=1 makes the window report, once the page has loaded, what
// the page shows and how `load_session` answered through the injected bridge, log every
// command, and close itself on SIGUSR1. The window smoke test relies on it.
constexpr const char* kProbeScript = R"js(
const root = document.getElementById("root");
for (let i = 0; i < 100 && root && root.childElementCount === 0; i++) {
  await new Promise((resolve) => setTimeout(resolve, 100));
}
const outcome = async (name) => {
  try {
    return { resolved: await window.__CVN_DESKTOP__.invoke(name, {}) };
  } catch (error) {
    return { rejected: error, type: typeof error };
  }
};
const outcome2 = (name, args) =>
  window.__CVN_DESKTOP__.invoke(name, args).then(
    (value) => (value && value.access_token) || value,
    (error) => "rejected: " + error);
// A payment link opens outside the window; the page gets no second window.
const opened = window.open("https://pay.example/order/1?x=1", "_blank", "noopener,noreferrer");
return JSON.stringify({
  opened: opened === null ? "null" : typeof opened,
  href: location.href,
  title: document.title,
  rendered: root ? root.childElementCount : -1,
  text: document.body ? document.body.innerText.slice(0, 120) : "",
  bridge: typeof window.__CVN_DESKTOP__,
  load_session: await outcome("load_session"),
  unknown: await outcome("Load_Session"),
  // Back to back and not awaited one by one: the answers must still come in this order.
  round_trip: await Promise.all([
    outcome2("save_session", { apiBase: "x", accessToken: " probe ", email: "probe@example.com" }),
    outcome2("load_session", {}),
    outcome2("clear_session", {}),
    outcome2("load_session", {}),
  ]),
});
)js";

struct WindowState {
  const WindowDescription* description = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<GtkAppHandle> app;
  std::unique_ptr<SerialWorker> worker;
  std::string page_origin;
  bool probe = false;
  bool probed = false;
};

// A reply travelling from the worker back to the GTK thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bridge::BridgeReply answer;
};

gboolean deliver_reply(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  if (pending->answer.ok) {
    JSCValue* value = jsc_value_new_string(pending->context, pending->answer.text.c_str());
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(pending->reply,
                                                     pending->answer.text.c_str());
  }
  return G_SOURCE_REMOVE;
}

void free_reply(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  delete pending;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// An event travelling from the worker to the page, delivered on the GTK thread.
struct PendingEvent {
  WindowState* state;
  std::string script;
};

gboolean deliver_event(gpointer data) {
  auto* pending = static_cast<PendingEvent*>(data);
  WindowState* state = pending->state;
  // Only the application's own page hears events; a closed window hears nothing.
  const char* uri = state->window != nullptr ? webkit_web_view_get_uri(state->view) : nullptr;
  if (uri != nullptr && starts_with(uri, state->page_origin)) {
    webkit_web_view_evaluate_javascript(state->view, pending->script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
  return G_SOURCE_REMOVE;
}

void free_event(gpointer data) { delete static_cast<PendingEvent*>(data); }

// Queued like the replies, so every event of a command reaches the page before its answer.
void post_event(WindowState* state, const std::string& event_json) {
  auto* pending = new PendingEvent{state, desktop_event_script(event_json)};
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver_event, pending, free_event);
}

bridge::BridgeReply dispatch_safely(WindowState& state, const std::string& text, bool is_text) {
  if (!is_text) return {false, "invalid bridge message: not JSON text"};
  auto request = bridge::parse_message(text);
  if (!request) return {false, request.error()};
  bridge::BridgeReply reply;
  CommandHooks hooks;
  hooks.emit_event = [&state](const std::string& event_json) { post_event(&state, event_json); };
  try {
    reply = state.description->dispatch(*request, *state.app, hooks);
  } catch (const std::exception& error) {
    reply = {false, std::string("internal error: ") + error.what()};
  }
  if (state.probe) {
    std::printf("cvn-command: %s %s\n", request->name.c_str(), reply.ok ? "ok" : "error");
    std::fflush(stdout);
  }
  return reply;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  // Only the application's own page may reach native code, never a site it navigated to.
  const char* uri = webkit_web_view_get_uri(state->view);
  if (uri == nullptr || !starts_with(uri, state->page_origin)) {
    webkit_script_message_reply_return_error_message(reply, "this page may not call the desktop");
    return TRUE;
  }
  const bool is_text = jsc_value_is_string(value);
  std::string text;
  if (is_text) {
    gchar* raw = jsc_value_to_string(value);
    text = raw;
    g_free(raw);
  }
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), {}};
  state->worker->post([state, pending, text = std::move(text), is_text] {
    pending->answer = dispatch_safely(*state, text, is_text);
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver_reply, pending, free_reply);
  });
  return TRUE;
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = assets::serve(state->description->page, path != nullptr ? path : "/");
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = served->bytes.size();
  GInputStream* stream =
      g_memory_input_stream_new_from_data(g_memdup2(served->bytes.data(), size), size, g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                   served->content_type.c_str());
  g_object_unref(stream);
}

void on_probe_done(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    std::printf("cvn-probe-failed: %s\n", error->message);
    g_error_free(error);
  } else {
    gchar* text = jsc_value_to_string(value);
    std::printf("cvn-probe: %s\n", text);
    g_free(text);
    g_object_unref(value);
  }
  std::fflush(stdout);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (event != WEBKIT_LOAD_FINISHED || !state->probe || state->probed) return;
  state->probed = true;
  webkit_web_view_call_async_javascript_function(view, kProbeScript, -1, nullptr, nullptr,
                                                 nullptr, nullptr, on_probe_done, nullptr);
}

// A new browsing context (window.open, target="_blank"): the page never gets a second window.
GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && opens_in_system_browser(uri)) {
    if (state->probe) {
      std::printf("cvn-open: %s\n", uri);
      std::fflush(stdout);
    } else {
      gtk_show_uri_on_window(GTK_WINDOW(state->window), uri, GDK_CURRENT_TIME, nullptr);
    }
  }
  return nullptr;
}

gboolean close_on_signal(gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (state->window != nullptr) gtk_window_close(GTK_WINDOW(state->window));
  return G_SOURCE_CONTINUE;
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<WindowState*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(build::product_name).c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(std::string(build::version).c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (state->window != nullptr) gtk_widget_destroy(state->window);
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  state->window = nullptr;
  gtk_main_quit();
}

Result<GdkPixbuf*> load_icon(std::string_view png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* error = nullptr;
  if (loader == nullptr ||
      !gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                               &error) ||
      !gdk_pixbuf_loader_close(loader, &error)) {
    std::string text = error != nullptr ? error->message : "no PNG loader";
    if (error != nullptr) g_error_free(error);
    if (loader != nullptr) g_object_unref(loader);
    return fail("load the window icon: " + text);
  }
  GdkPixbuf* icon = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
  g_object_unref(loader);
  return icon;
}

bool automation_driven() {
  // WebKitWebDriver starts the application with its inspector server address set.
  const char* server = std::getenv("WEBKIT_INSPECTOR_SERVER");
  return build::allow_automation && server != nullptr && *server != '\0';
}

}  // namespace

bool opens_in_system_browser(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(uri.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https" || scheme == "http" || scheme == "mailto";
}

Result<void> run_window(const WindowDescription& description) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    const bool named = display != nullptr && *display != '\0';
    return fail(std::string("cannot open display: ") + (named ? display : "DISPLAY is not set"));
  }
  auto icon = load_icon(description.icon_png);
  if (!icon) return icon.failure();
  gtk_window_set_default_icon(*icon);
  g_object_unref(*icon);

  WindowState state;
  state.description = &description;
  state.page_origin = build::dev_server ? std::string(build::dev_server_url)
                                        : std::string(kPageOrigin) + "/";
  if constexpr (build::allow_automation) {
    const char* probe = std::getenv("CVN_TEST_PROBE");
    state.probe = probe != nullptr && *probe != '\0';
  }

  WebKitWebContext* context = webkit_web_context_get_default();
  if constexpr (build::allow_automation) {
    // Must be allowed before any view exists.
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &state);
  }
  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(),
                                         on_page_request, &state, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(
      std::string(bridge::kBridgeScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  const std::string handler(bridge::kMessageHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                         nullptr);
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_script_message), &state);

  state.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(state.window);
  gtk_window_set_title(window, std::string(build::product_name).c_str());
  gtk_window_set_role(window, "main");
  gtk_widget_set_name(state.window, "main");
  gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
  GdkGeometry limits{};
  limits.min_width = kMinimumWidth;
  limits.min_height = kMinimumHeight;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_decorated(window, TRUE);
  g_signal_connect(state.window, "destroy", G_CALLBACK(on_window_destroy), &state);

  state.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content,
                                            "is-controlled-by-automation", automation_driven(),
                                            nullptr));
  g_object_unref(content);
  g_signal_connect(state.view, "load-changed", G_CALLBACK(on_load_changed), &state);
  g_signal_connect(state.view, "create", G_CALLBACK(on_create_web_view), &state);
  if constexpr (build::allow_automation) {
    g_signal_connect(state.view, "close", G_CALLBACK(on_view_close), &state);
  }
  gtk_container_add(GTK_CONTAINER(state.window), GTK_WIDGET(state.view));

  state.app = std::make_unique<GtkAppHandle>(description.home, window);
  state.worker = std::make_unique<SerialWorker>();
  guint close_signal = 0;
  if (state.probe) close_signal = g_unix_signal_add(SIGUSR1, close_on_signal, &state);

  webkit_web_view_load_uri(state.view, state.page_origin.c_str());
  gtk_widget_show_all(state.window);
  gtk_window_present(window);
  gtk_main();

  if (close_signal != 0) g_source_remove(close_signal);
  // The window is gone: a command waiting for the folder picker gets "cancelled", the one
  // under way finishes, queued ones are dropped.
  state.app->shut_down();
  state.worker->stop();
  return ok();
}

}  // namespace cvn

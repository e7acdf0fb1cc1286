#include "app/gtk/gtk_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/desktop_events.hpp"
#include "app/gtk/bridge_endpoint.hpp"
#include "app/gtk/bridge_script.hpp"
#include "app/gtk/scheme_server.hpp"
#include "build_config.hpp"
#include "platform/linux/glib_handle.hpp"
#include "platform/linux/gtk_app_handle.hpp"
#if CVN_TEST_BUILD
#include "app/gtk/automation.hpp"
#include "app/gtk/test_probe.hpp"
#endif

namespace cvn {

namespace {

constexpr int kDefaultWidth = 560;
constexpr int kDefaultHeight = 860;
constexpr int kMinimumWidth = 520;
constexpr int kMinimumHeight = 720;

struct WindowState {
  const WindowDescription* description = nullptr;
  std::string page_origin;
  bool opened = false;  // the window is opened once; a later activation only presents it
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<GtkAppHandle> app;
  std::unique_ptr<SerialWorker> worker;
  std::unique_ptr<BridgeEndpoint> endpoint;
  // Only the injected script knows it (see BridgeEndpoint).
  std::string launch_key;
  bool probe = false;
#if CVN_TEST_BUILD
  TestProbe test_probe;
#endif
};

// The view's reply to one message, held until the answer is handed back on the GTK thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  void deliver(const bridge::BridgeReply& answer) {
    if (answer.ok) {
      object_handle<JSCValue> value(jsc_value_new_string(context, answer.text.c_str()));
      webkit_script_message_reply_return_value(reply, value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply, answer.text.c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  std::optional<std::string> text;
  if (jsc_value_is_string(value)) text = text_handle(jsc_value_to_string(value)).get();
  auto pending = std::make_shared<PendingReply>(
      PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))});
  UiThread& ui = state->app->ui();
  // Once the window is gone the answer has nobody to go to (and the references go with the process).
  state->endpoint->receive(webkit_web_view_get_uri(state->view), std::move(text),
                           [pending, &ui](const bridge::BridgeReply& answer) {
                             ui.run_and_wait([&] { pending->deliver(answer); });
                           });
  return TRUE;
}

void open_outside(WindowState& state, const char* uri) {
  if (state.probe) {
    std::printf("cvn-open: %s\n", uri);
    std::fflush(stdout);
  } else {
    gtk_show_uri_on_window(GTK_WINDOW(state.window), uri, GDK_CURRENT_TIME, nullptr);
  }
}

// Runs on the GTK thread. Only the application's own page hears events; a closed window or a
// page elsewhere hears nothing.
void deliver_event(WindowState& state, const std::string& page_origin, const std::string& event_json) {
  if (state.window == nullptr) return;
  const char* uri = webkit_web_view_get_uri(state.view);
  if (uri == nullptr || std::string_view(uri).substr(0, page_origin.size()) != page_origin) return;
  const std::string script = desktop_event_script(event_json);
  webkit_web_view_evaluate_javascript(state.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A new browsing context (window.open, target="_blank"): the page never gets a second window.
GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && opens_in_system_browser(uri)) open_outside(*state, uri);
  return nullptr;
}

// The view never leaves the page: a navigation elsewhere (by script, a link, a redirect, a frame)
// is ignored; a web or mail link the user clicked opens in the system browser instead.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // A new window (window.open, target="_blank") goes on to the "create" handler.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* state = static_cast<WindowState*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && stays_in_window(uri, state->page_origin)) return FALSE;  // WebKit's default: use
  if (uri != nullptr && opens_in_system_browser(uri) &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action)) {
    open_outside(*state, uri);
  }
  if (state->probe) {
    std::printf("cvn-navigation-refused: %s\n", uri != nullptr ? uri : "");
    std::fflush(stdout);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (state->window != nullptr) gtk_widget_destroy(state->window);
}

// The application ends with its last window (GtkApplication's own rule).
void on_window_destroy(GtkWidget*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  state->window = nullptr;
}

Result<GdkPixbuf*> load_icon(std::string_view png) {
  object_handle<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  error_handle error;
  if (!loader ||
      !gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), error.out()) ||
      !gdk_pixbuf_loader_close(loader.get(), error.out())) {
    return fail("load the window icon: " + std::string(error ? error->message : "no PNG loader"));
  }
  return GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader.get())));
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

bool stays_in_window(std::string_view uri, std::string_view page_origin) {
  return !page_origin.empty() && page_origin.back() == '/' && uri.substr(0, page_origin.size()) == page_origin;
}

namespace {

void open_window(GtkApplication* application, WindowState& state) {
  state.opened = true;
  const WindowDescription& description = *state.description;
#if CVN_TEST_BUILD
  state.probe = TestProbe::requested();
#endif

  WebKitWebContext* context = webkit_web_context_get_default();
#if CVN_TEST_BUILD
  allow_automation(context, &state.view);
#endif
  serve_page_scheme(context, description.page);

  object_handle<WebKitUserContentManager> content(webkit_user_content_manager_new());
  WebKitUserScript* script =
      webkit_user_script_new(bridge::bridge_script(state.launch_key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);
  const std::string handler(bridge::kMessageHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), handler.c_str(), nullptr);
  g_signal_connect(content.get(), ("script-message-with-reply-received::" + handler).c_str(),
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
  gtk_application_add_window(application, window);

  state.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content.get(), "is-controlled-by-automation", automation_driven(),
                                            nullptr));
  content.reset();
  // The page is a form: nothing in it needs GPU compositing. Left to WebKit, a display without a
  // GPU composites through Mesa's software rasteriser, which measured nearly three times the time
  // to the first paint and some 80 MiB more than painting in software.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(state.view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(state.view, "create", G_CALLBACK(on_create_web_view), &state);
  g_signal_connect(state.view, "decide-policy", G_CALLBACK(on_decide_policy), &state);
  if constexpr (build::allow_automation) {
    g_signal_connect(state.view, "close", G_CALLBACK(on_view_close), &state);
  }
  gtk_container_add(GTK_CONTAINER(state.window), GTK_WIDGET(state.view));

  state.app = std::make_unique<GtkAppHandle>(description.home, window);
  state.worker = std::make_unique<SerialWorker>();
  // Waiting for the GTK thread keeps a command's events in order and ahead of its reply. The
  // state outlives the worker that calls this; this function's locals do not.
  EventPoster events = [&state, ui = &state.app->ui()](const std::string& event_json) {
    ui->run_and_wait([&] { deliver_event(state, state.page_origin, event_json); });
  };
  state.endpoint = std::make_unique<BridgeEndpoint>(state.page_origin, state.launch_key, description.dispatch,
                                                    *state.app, *state.worker, state.probe, std::move(events));
#if CVN_TEST_BUILD
  if (state.probe) state.test_probe.attach(state.view, &state.window);
#endif

  webkit_web_view_load_uri(state.view, state.page_origin.c_str());
  gtk_widget_show_all(state.window);
  gtk_window_present(window);
}

// The first activation opens the window; every later one (a second start of the client, which
// hands over through the session bus and exits) brings it to the front.
void on_activate(GApplication* application, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (!state->opened) {
    open_window(GTK_APPLICATION(application), *state);
    return;
  }
  if (state->window == nullptr) return;
  gtk_window_present(GTK_WINDOW(state->window));
#if CVN_TEST_BUILD
  if (state->probe) TestProbe::report_presented();
#endif
}

}  // namespace

Result<void> run_window(const WindowDescription& description) {
  // Checked here, not left to GtkApplication, whose start-up would abort without a display.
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
  state.page_origin = build::dev_server ? std::string(build::dev_server_url) : std::string(kPageOrigin) + "/";
  state.launch_key = new_launch_key();

  // One instance per session bus: a second start finds the name taken, asks the running one to
  // activate and returns at once, without a window or a command of its own. Without a session
  // bus GLib runs the client as an ordinary, non-unique application.
  object_handle<GtkApplication> application(
      gtk_application_new(std::string(build::identifier).c_str(), G_APPLICATION_DEFAULT_FLAGS));
  g_signal_connect(application.get(), "activate", G_CALLBACK(on_activate), &state);
  // The client takes no arguments; GApplication must not read the process's.
  const int status = g_application_run(G_APPLICATION(application.get()), 0, nullptr);

  if (state.opened) {
#if CVN_TEST_BUILD
    state.test_probe.detach();
#endif
    // The window is gone: a command waiting for the folder picker gets "cancelled", the one
    // under way is told to give up and waited for, queued ones are dropped.
    state.app->shut_down();
    state.endpoint->stop();
    if (description.stop_work) description.stop_work();
    state.worker->stop();
  }
  if (status != 0) return fail("the application ended with status " + std::to_string(status));
  return ok();
}

}  // namespace cvn

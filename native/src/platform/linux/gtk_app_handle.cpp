#include "platform/linux/gtk_app_handle.hpp"

#include <cstdlib>
#include <memory>
#include <system_error>

#include "build_config.hpp"

namespace cvn {

fs::path local_data_dir_for(const char* xdg_data_home, const fs::path& home) {
  const fs::path identifier{std::string(build::identifier)};
  // Relative values are invalid by the XDG rules and are ignored.
  if (xdg_data_home != nullptr && *xdg_data_home != '\0' && fs::path(xdg_data_home).is_absolute()) {
    return fs::path(xdg_data_home) / identifier;
  }
  return home / ".local" / "share" / identifier;
}

fs::path resource_dir_for(const fs::path& executable) {
  return executable.parent_path().parent_path() / "share" / "cvn-desktop";
}

Result<fs::path> DesktopAppHandle::local_data_dir() {
  auto home = home_.home();
  if (!home) return home.failure();
  return local_data_dir_for(std::getenv("XDG_DATA_HOME"), *home);
}

Result<fs::path> DesktopAppHandle::resource_dir() {
  auto executable = executable_path();
  if (!executable) return executable.failure();
  return resource_dir_for(*executable);
}

Result<fs::path> DesktopAppHandle::executable_path() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot locate the executable: " + error.message());
  return path;
}

std::optional<fs::path> run_folder_dialog(GtkWindow* parent, const std::string& title,
                                          const fs::path& start) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // Closing the main window also ends the picker, which then answers as cancelled.
  if (parent != nullptr) gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  std::error_code error;
  if (!start.empty() && fs::is_directory(start, error)) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
  }
  // Our own reference keeps the dialog alive should its parent destroy it during the run.
  g_object_ref(dialog);
  std::optional<fs::path> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = fs::path(name);
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  return chosen;
}

namespace {

// One picker request handed from the worker to the GTK thread.
struct PickRequest {
  GtkWindow* parent;
  std::string title;
  fs::path start;
  std::optional<fs::path> chosen;
  bool done = false;
  std::mutex* mutex;
  std::condition_variable* answered;
};

gboolean run_pick_request(gpointer data) {
  auto request = *static_cast<std::shared_ptr<PickRequest>*>(data);
  auto chosen = run_folder_dialog(request->parent, request->title, request->start);
  {
    std::lock_guard lock(*request->mutex);
    request->chosen = std::move(chosen);
    request->done = true;
  }
  request->answered->notify_all();
  return G_SOURCE_REMOVE;
}

void free_pick_request(gpointer data) { delete static_cast<std::shared_ptr<PickRequest>*>(data); }

}  // namespace

std::optional<fs::path> GtkAppHandle::pick_folder(const std::string& title, const fs::path& start) {
  GMainContext* ui = g_main_context_default();
  if (g_main_context_is_owner(ui)) return run_folder_dialog(window_, title, start);

  auto request = std::make_shared<PickRequest>(
      PickRequest{window_, title, start, std::nullopt, false, &mutex_, &answered_});
  {
    std::lock_guard lock(mutex_);
    if (shutting_down_) return std::nullopt;
  }
  g_main_context_invoke_full(ui, G_PRIORITY_DEFAULT, run_pick_request,
                             new std::shared_ptr<PickRequest>(request), free_pick_request);
  std::unique_lock lock(mutex_);
  answered_.wait(lock, [&] { return request->done || shutting_down_; });
  return request->done ? request->chosen : std::nullopt;
}

void GtkAppHandle::shut_down() {
  {
    std::lock_guard lock(mutex_);
    shutting_down_ = true;
  }
  answered_.notify_all();
}

std::optional<fs::path> HeadlessAppHandle::pick_folder(const std::string& title,
                                                       const fs::path& start) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool display = (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
  if (!display || !gtk_init_check(nullptr, nullptr)) return std::nullopt;
  return run_folder_dialog(nullptr, title, start);
}

}  // namespace cvn

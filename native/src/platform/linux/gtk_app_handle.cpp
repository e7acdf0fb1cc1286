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

std::optional<fs::path> GtkAppHandle::pick_folder(const std::string& title, const fs::path& start) {
  // When the window goes while the dialog is open, run_and_wait returns before the dialog's run
  // does: the answer and the arguments must outlive this call, and are then not read.
  auto chosen = std::make_shared<std::optional<fs::path>>();
  if (!ui_.run_and_wait([chosen, window = window_, title, start] { *chosen = run_folder_dialog(window, title, start); })) {
    return std::nullopt;
  }
  return *chosen;
}

void GtkAppHandle::shut_down() { ui_.shut_down(); }

std::optional<fs::path> HeadlessAppHandle::pick_folder(const std::string& title,
                                                       const fs::path& start) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool display = (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
  if (!display || !gtk_init_check(nullptr, nullptr)) return std::nullopt;
  return run_folder_dialog(nullptr, title, start);
}

}  // namespace cvn

#pragma once
// The application handle on Linux: the per-user data directory, the installed resources, the
// executable, and the folder picker (GTK), for the window and for the windowless cvn-invoke.
#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/ui_thread.hpp"
#include "platform/machine.hpp"

namespace cvn {

// $XDG_DATA_HOME (when set to an absolute path) else {home}/.local/share, joined with the
// application identifier.
fs::path local_data_dir_for(const char* xdg_data_home, const fs::path& home);
// {prefix}/share/cvn-desktop for an executable installed as {prefix}/bin/{name}.
fs::path resource_dir_for(const fs::path& executable);

// Directories shared by both handles.
class DesktopAppHandle : public AppHandle {
 public:
  explicit DesktopAppHandle(HomeDirectory& home) : home_(home) {}
  Result<fs::path> local_data_dir() override;
  Result<fs::path> resource_dir() override;
  Result<fs::path> executable_path() override;

 private:
  HomeDirectory& home_;
};

// Runs a modal folder chooser on the calling thread, which must be the GTK thread.
std::optional<fs::path> run_folder_dialog(GtkWindow* parent, const std::string& title,
                                          const fs::path& start);

// The handle of the running window. Commands run on a worker thread; the picker is handed to
// the GTK thread and the worker waits for the user's answer.
class GtkAppHandle : public DesktopAppHandle {
 public:
  GtkAppHandle(HomeDirectory& home, GtkWindow* window) : DesktopAppHandle(home), window_(window) {}
  std::optional<fs::path> pick_folder(const std::string& title, const fs::path& start) override;
  // The window is going away: pending and later pickers answer as cancelled, and so does
  // everything else waiting for the GTK thread through ui().
  void shut_down();
  UiThread& ui() { return ui_; }

 private:
  GtkWindow* window_;
  UiThread ui_;
};

// The handle of cvn-invoke: same directories; the picker uses GTK when a display is available
// and otherwise answers as cancelled.
class HeadlessAppHandle : public DesktopAppHandle {
 public:
  using DesktopAppHandle::DesktopAppHandle;
  std::optional<fs::path> pick_folder(const std::string& title, const fs::path& start) override;
};

}  // namespace cvn

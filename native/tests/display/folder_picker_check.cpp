// The window's folder picker asked for from the command worker: it must appear on the GTK
// thread, hand the user's choice back to the waiting worker, and answer "cancelled" when the
// user cancels or the window goes away. Needs a display (run under xvfb-run).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <future>
#include <optional>
#include <thread>

#include "platform/linux/gtk_app_handle.hpp"
#include "platform/posix/system_home_directory.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;

GtkWidget* find_folder_dialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      found = GTK_WIDGET(item->data);
    }
  }
  g_list_free(windows);
  return found;
}

// Runs the GTK loop until `done` is ready or about 10 s have passed. The picker runs its own
// modal loop, so `act` is called from a timer, which that loop also serves, once the dialog
// shows.
template <class T, class Act>
std::optional<T> drive(std::future<T>& done, Act act) {
  struct Pending {
    Act act;
    bool acted = false;
  } pending{act};
  const guint timer = g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<Pending*>(data);
        if (pending->acted) return G_SOURCE_CONTINUE;
        if (GtkWidget* dialog = find_folder_dialog()) {
          pending->acted = true;
          pending->act(dialog);
        }
        return G_SOURCE_CONTINUE;
      },
      &pending);
  std::optional<T> answer;
  for (int i = 0; i < 1000 && !answer; ++i) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (done.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) answer = done.get();
  }
  g_source_remove(timer);
  return answer;
}

class FolderPicker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(window_);
    app_ = std::make_unique<cvn::GtkAppHandle>(home_, GTK_WINDOW(window_));
    fs::create_directories(temp_.path() / "runtime base");
  }
  void TearDown() override {
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }
  std::future<std::optional<fs::path>> pick_from_worker() {
    return std::async(std::launch::async, [this] {
      return app_->pick_folder("选择运行环境目录", temp_.path());
    });
  }

  cvn::test::TempDir temp_;
  cvn::SystemHomeDirectory home_;
  GtkWidget* window_ = nullptr;
  std::unique_ptr<cvn::GtkAppHandle> app_;
};

TEST_F(FolderPicker, HandsTheChosenFolderBackToTheWorker) {
  auto picked = pick_from_worker();
  const fs::path choice = temp_.path() / "runtime base";
  auto answer = drive(picked, [&](GtkWidget* dialog) {
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "选择运行环境目录");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(window_));
    // As a user does: open the folder, then press the select button (once the view settled).
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), choice.c_str());
    g_timeout_add(
        300, [](gpointer dialog) -> gboolean {
          gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
          return G_SOURCE_REMOVE;
        },
        dialog);
  });
  ASSERT_TRUE(answer.has_value()) << "the worker never got an answer";
  ASSERT_TRUE(answer->has_value()) << "the choice was lost";
  EXPECT_EQ(fs::weakly_canonical(**answer), fs::weakly_canonical(choice));
}

TEST_F(FolderPicker, CancelAnswersNothing) {
  auto picked = pick_from_worker();
  auto answer = drive(picked, [](GtkWidget* dialog) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  });
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, std::nullopt);
}

TEST_F(FolderPicker, ClosingTheWindowEndsThePickerAsCancelled) {
  auto picked = pick_from_worker();
  auto answer = drive(picked, [&](GtkWidget*) {
    gtk_widget_destroy(window_);
    window_ = nullptr;
    app_->shut_down();
  });
  ASSERT_TRUE(answer.has_value()) << "the worker kept waiting after the window was gone";
  EXPECT_EQ(*answer, std::nullopt);
  EXPECT_EQ(find_folder_dialog(), nullptr) << "the picker outlived its window";
  // Later requests answer at once.
  EXPECT_EQ(app_->pick_folder("again", temp_.path()), std::nullopt);
}

}  // namespace

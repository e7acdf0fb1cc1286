/*
 * Checks how the Linux application handle finds its directories. The local data directory comes
 * from XDG_DATA_HOME, or from the home directory when that variable is unset or unusable. The
 * resource directory comes from the executable's install prefix. A headless handle reads the live
 * environment on each call and answers nullopt from its folder picker when neither DISPLAY nor
 * WAYLAND_DISPLAY is set.
 */
#include "platform/linux/gtk_app_handle.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/system_home_directory.hpp"
#include "support/temp_home.hpp"

namespace {

using cvn::fs::path;

TEST(AppDirectories, LocalDataFollowsXdgDataHomeElseTheHome) {
  struct Case {
    std::optional<std::string> xdg;
    path expected;
  };
  // An empty value and a relative value are treated like an unset variable: each falls back to
  // HOME/.local/share. A trailing slash on an absolute value disappears once the result is
  // lexically normalised.
  const std::vector<Case> cases = {
      {std::nullopt, "/home/ann/.local/share/com.corvane.desktop"},
      {"", "/home/ann/.local/share/com.corvane.desktop"},
      {"relative/data", "/home/ann/.local/share/com.corvane.desktop"},
      {"/srv/data", "/srv/data/com.corvane.desktop"},
      {"/srv/data/", "/srv/data/com.corvane.desktop"},
  };
  for (const auto& c : cases) {
    // An unset case is passed as nullptr rather than as an empty string, so the function sees both
    // kinds of input.
    const char* xdg = c.xdg ? c.xdg->c_str() : nullptr;
    EXPECT_EQ(cvn::local_data_dir_for(xdg, "/home/ann").lexically_normal(), c.expected)
        << (c.xdg ? *c.xdg : "(unset)");
  }
}

TEST(AppDirectories, ResourcesLieUnderTheInstallPrefix) {
  // The resource directory is two levels above the executable, joined with share/cvn-desktop. The
  // /work/build/run case shows that the executable's directory need not be called bin.
  const std::vector<std::pair<path, path>> cases = {
      {"/usr/bin/corvane", "/usr/share/cvn-desktop"},
      {"/opt/corvane/bin/cvn-invoke", "/opt/corvane/share/cvn-desktop"},
      {"/work/build/run/corvane", "/work/build/share/cvn-desktop"},
  };
  for (const auto& [executable, expected] : cases) {
    EXPECT_EQ(cvn::resource_dir_for(executable), expected) << executable;
  }
}

// The handle reads HOME and XDG_DATA_HOME at each call, and knows its own executable.
TEST(HeadlessAppHandle, UsesTheEnvironmentAndCancelsThePickerWithoutADisplay) {
  cvn::test::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  cvn::SystemHomeDirectory home_directory;
  cvn::HeadlessAppHandle app(home_directory);

  auto data = app.local_data_dir();
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(*data, home.path() / ".local/share/com.corvane.desktop");
  // Setting XDG_DATA_HOME after the handle is built changes its next answer, so the value is read
  // per call and not cached.
  setenv("XDG_DATA_HOME", (home.path() / "xdg").c_str(), 1);
  EXPECT_EQ(*app.local_data_dir(), home.path() / "xdg/com.corvane.desktop");
  unsetenv("XDG_DATA_HOME");

  auto executable = app.executable_path();
  ASSERT_TRUE(executable.ok());
  EXPECT_EQ(executable->filename(), "gtk_app_handle_test");
  EXPECT_EQ(*app.resource_dir(), executable->parent_path().parent_path() / "share/cvn-desktop");

  // DISPLAY and WAYLAND_DISPLAY were unset above, so the picker answers nullopt, the same answer
  // as a cancelled dialog.
  EXPECT_EQ(app.pick_folder("Choose", home.path()), std::nullopt);
}

}  // namespace

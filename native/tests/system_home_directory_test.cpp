/*
 * Tests how SystemHomeDirectory and codex_dir pick the home directory. SystemHomeDirectory takes
 * HOME when it is set and non-empty, even a relative value, and otherwise the current user's entry
 * in the account database. codex_dir appends .codex to the Machine's home without creating
 * anything, and it passes a home lookup failure through unchanged. HomeVariable changes the
 * process's real HOME for one case at a time.
 */
#include "platform/posix/system_home_directory.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "codex/codex_home.hpp"
#include "support/test_machine.hpp"

namespace {

// Sets or unsets HOME for one test and puts the old value back.
class HomeVariable {
 public:
  explicit HomeVariable(std::optional<std::string> value) {
    // The old value is read before any change, so the destructor can restore it; a HOME that was
    // unset at the start is unset again.
    if (const char* old = std::getenv("HOME")) saved_ = old;
    if (value) {
      setenv("HOME", value->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  ~HomeVariable() {
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(SystemHomeDirectory, UsesHomeWhenSetAndNonEmptyElseTheAccountDatabase) {
  const passwd* account = getpwuid(getuid());
  ASSERT_NE(account, nullptr);
  const std::string from_database = account->pw_dir;

  struct Case {
    std::optional<std::string> home;
    std::string expected;
  };
  // The empty and the unset cases both expect the database directory: an empty HOME counts as no
  // HOME.
  for (const Case& c : {Case{"/tmp/some home", "/tmp/some home"}, Case{"relative", "relative"},
                        Case{"", from_database}, Case{std::nullopt, from_database}}) {
    // Built inside the loop, so HOME is restored before the next case sets it.
    HomeVariable variable(c.home);
    cvn::SystemHomeDirectory home;
    auto found = home.home();
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->string(), c.expected) << "HOME=" << c.home.value_or("(unset)");
  }
}

TEST(CodexDir, IsDotCodexInTheHomeDirectoryOrTheHomeLookupFailure) {
  cvn::test::TestMachine fixture;
  fixture.home.path = "/home/someone";
  auto found = cvn::codex_dir(fixture.machine);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, cvn::fs::path("/home/someone/.codex"));
  EXPECT_FALSE(cvn::fs::exists(*found));  // computed, never created

  fixture.home.path.reset();
  auto missing = cvn::codex_dir(fixture.machine);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "cannot locate home directory");
}

}  // namespace

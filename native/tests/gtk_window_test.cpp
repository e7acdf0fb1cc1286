#include "app/gtk/gtk_window.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(NewBrowsingContext, OnlyWebAndMailLinksLeaveTheWindow) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://pay.example/order/1?x=1", true},
      {"HTTPS://PAY.EXAMPLE/", true},
      {"http://127.0.0.1:8787/notice", true},
      {"mailto:support@corvane.example", true},
      {"app://localhost/index.html", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"about:blank", false},
      {"/relative/path", false},
      {"", false},
  };
  for (const auto& [uri, outside] : cases) EXPECT_EQ(cvn::opens_in_system_browser(uri), outside) << uri;
}

}  // namespace

/*
 * Checks three URL rules of the GTK window. The first decides which links asking for a new
 * browsing context go to the system browser. The second decides which navigations stay in the web
 * view, judged against an origin prefix. The third is the content security policy, built around an
 * API base URL. In each policy, exactly one slot may vary: connect-src.
 */
#include "app/gtk/gtk_window.hpp"
#include "app/gtk/scheme_server.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(NewBrowsingContext, OnlyWebAndMailLinksLeaveTheWindow) {
  // http, https and mailto leave the window whatever the case of the scheme. The app, file,
  // javascript and about schemes stay inside, as do a bare path and an empty string.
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

TEST(Navigation, TheViewStaysOnTheApplicationsOwnPage) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"app://localhost/", true},
      {"app://localhost/index.html#/purchase", true},
      {"app://localhost.evil/", false},
      {"app://localhostx/", false},
      {"app://other/", false},
      {"APP://localhost/", false},
      {"http://127.0.0.1:18787/", false},
      {"https://pay.example/app://localhost/", false},
      {"about:blank", false},
      {"data:text/html,<script>1</script>", false},
      {"javascript:location='https://evil.example/'", false},
      {"", false},
  };
  for (const auto& [uri, stays] : cases) EXPECT_EQ(cvn::stays_in_window(uri, "app://localhost/"), stays) << uri;
  // The origin is a parameter, so a local development server origin is matched by the same prefix
  // rule.
  EXPECT_TRUE(cvn::stays_in_window("http://127.0.0.1:5174/src/main.tsx", "http://127.0.0.1:5174/"));
  // An origin without its closing slash would also admit app://localhost.evil.
  EXPECT_FALSE(cvn::stays_in_window("app://localhost/", "app://localhost"));
}

TEST(ContentSecurityPolicy, OnlyThePageItselfTheApiAndDataImages) {
  const std::string fixed_start =
      "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; "
      "img-src 'self' data:; connect-src ";
  const std::string fixed_end =
      "; frame-src 'none'; child-src 'none'; worker-src 'none'; object-src 'none'; "
      "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  // Each case maps an API base to the expected connect-src value. A well-formed URL keeps only its
  // scheme, host and port: the path and query are dropped, and IPv6 brackets and the port are
  // kept. A value with a semicolon, a space or a quote becomes 'none', as does one with no scheme
  // or no host.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:18787", "http://127.0.0.1:18787"},
      {"https://api.corvane.example/v1/", "https://api.corvane.example"},
      {"https://api.corvane.example?x=1", "https://api.corvane.example"},
      {"https://[::1]:8443/api", "https://[::1]:8443"},
      // Nothing that could add a source or a directive of its own.
      {"https://a.example; script-src *", "'none'"},
      {"https://a.example 'unsafe-eval'/", "'none'"},
      {"api.corvane.example", "'none'"},
      {"https:///v1", "'none'"},
      {"", "'none'"},
  };
  for (const auto& [api_base, connect] : cases) {
    // The rest of the policy is fixed text, so a case can only differ in the connect-src slot
    // between the two constant halves.
    EXPECT_EQ(cvn::content_security_policy(api_base), fixed_start + connect + fixed_end) << api_base;
  }
}

}  // namespace

// The Codex doctor: the rules over what it read, the answer of the user's shell (with real
// shells and start-up files), and the files of a real Codex home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "codex/codex_doctor.hpp"
#include "platform/posix/posix_process_runner.hpp"
#include "support/runtime_fixture.hpp"
#include "support/temp_home.hpp"
#include "support/test_machine.hpp"

namespace {

namespace fs = std::filesystem;
using cvn::DoctorInputs;
using cvn::Finding;
using cvn::ReadFile;

// The smallest config.toml the rules accept as configured: it selects the relay provider and
// defines that provider's table. Many cases put one key in front of it, so only that key's rule
// can fire.
const std::string kConfigured =
    "model_provider = \"corvane\"\n[model_providers.corvane]\nbase_url = \"http://relay/v1\"\n";
// A non-blank key and no auth_mode member: the auth.json rules raise nothing for this text.
const std::string kAuth = R"({"OPENAI_API_KEY": "sk-1"})";

// These are the three shapes a ReadFile takes here. The first is found with text. The second is
// absent: not present and without text. The third is present but unreadable: no text, and an error
// string that the doctor may quote.
ReadFile text_file(const std::string& path, std::string text) { return {path, true, std::move(text), ""}; }
ReadFile missing(const std::string& path) { return {path, false, std::nullopt, ""}; }
ReadFile unreadable(const std::string& path, std::string error) { return {path, true, std::nullopt, std::move(error)}; }

// This is the clean baseline: a configured config.toml, a usable auth.json and a shell that
// answered with neither CODEX_HOME nor the key exported.
DoctorInputs healthy() {
  DoctorInputs in;
  in.config = text_file("/h/.codex/config.toml", kConfigured);
  in.auth = text_file("/h/.codex/auth.json", kAuth);
  in.shell = cvn::ShellProbe{"/bin/bash", std::nullopt, std::nullopt, false};
  return in;
}

// Each finding becomes its code, with "?" appended when its level is "warning". One vector
// comparison then checks codes, levels and order together.
std::vector<std::string> codes(const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  for (const auto& finding : findings) out.push_back(finding.code + (finding.level == "warning" ? "?" : ""));
  return out;
}

// Each case starts from healthy() and applies one change, so the expected list names only the
// findings that change adds; an empty list means the diagnosis stays clean.
TEST(CodexDoctor, Rules) {
  struct Case {
    std::string name;
    // It is applied to a fresh copy of the baseline; a lambda that does nothing keeps the baseline
    // as it is.
    std::function<void(DoctorInputs&)> change;
    std::vector<std::string> codes;  // "?" marks a warning
  };
  // Among the expected rules: a shell that failed gives only a warning, and no shell at all gives
  // nothing. The "file" store and the "api" login are accepted. Any config.toml that is missing,
  // unreadable, unparsable or names another provider collapses to not_configured.
  const std::vector<Case> cases = {
      {"a configured home", [](DoctorInputs&) {}, {}},
      {"CODEX_HOME in the shell", [](DoctorInputs& in) { in.shell->codex_home = "/elsewhere"; }, {"codex_home_env"}},
      {"CODEX_HOME and the key in the client", [](DoctorInputs& in) {
         // Values from the client's own environment count just like the shell's: any CODEX_HOME,
         // and the key flag, each give their own error.
         in.client_codex_home = "/x";
         in.client_codex_api_key = true;
       },
       {"codex_home_env", "codex_api_key_env"}},
      {"a shell that did not answer", [](DoctorInputs& in) { in.shell->failure = "退出状态 1"; }, {"shell_unreadable?"}},
      {"no shell to ask", [](DoctorInputs& in) { in.shell.reset(); }, {}},
      {"keyring store", [](DoctorInputs& in) { in.config.text = "cli_auth_credentials_store = \"keyring\"\n" + kConfigured; }, {"credentials_store"}},
      {"file store is fine", [](DoctorInputs& in) { in.config.text = "cli_auth_credentials_store = \"file\"\n" + kConfigured; }, {}},
      {"forced ChatGPT login", [](DoctorInputs& in) { in.config.text = "forced_login_method = \"chatgpt\"\n" + kConfigured; }, {"forced_login_method"}},
      {"forced API login is fine", [](DoctorInputs& in) { in.config.text = "forced_login_method = \"api\"\n" + kConfigured; }, {}},
      {"legacy profile", [](DoctorInputs& in) { in.config.text = "profile = \"work\"\n" + kConfigured; }, {"legacy_profile"}},
      {"signed in with ChatGPT again", [](DoctorInputs& in) { in.auth.text = R"({"OPENAI_API_KEY":"k","auth_mode":"chatgpt"})"; }, {"auth_mode"}},
      {"no auth.json", [](DoctorInputs& in) { in.auth = missing("/h/.codex/auth.json"); }, {"auth_file"}},
      {"auth.json without the key", [](DoctorInputs& in) { in.auth.text = R"({"OPENAI_API_KEY":" "})"; }, {"auth_file"}},
      {"auth.json that is not JSON", [](DoctorInputs& in) { in.auth.text = "{"; }, {"auth_file"}},
      {"auth.json that cannot be read", [](DoctorInputs& in) { in.auth = unreadable("/h/.codex/auth.json", "Permission denied"); }, {"auth_file"}},
      {"profiles: table and file with other providers, one with ours", [](DoctorInputs& in) {
         // Two profile tables and three profile files. Five profiles are given and three warnings
         // are expected, so not every profile entry yields one; d names the same provider as the
         // main config.
         in.config.text = kConfigured + "[profiles.a]\nmodel_provider = \"openai\"\n[profiles.b]\nmodel = \"x\"\n";
         in.profile_files = {{"c", text_file("/h/.codex/c.config.toml", "model_provider = \"other\"\n")},
                             {"d", text_file("/h/.codex/d.config.toml", "model_provider = \"corvane\"\n")},
                             {"e", text_file("/h/.codex/e.config.toml", "model_provider = [")}};
       },
       {"profile_other_provider?", "profile_other_provider?", "profile_other_provider?"}},
      {"no config.toml: auth is not looked at", [](DoctorInputs& in) {
         // Both files are missing, yet only not_configured is expected, so auth.json is not judged
         // when config.toml is not in place.
         in.config = missing("/h/.codex/config.toml");
         in.auth = missing("/h/.codex/auth.json");
       },
       {"not_configured"}},
      {"another provider selected", [](DoctorInputs& in) { in.config.text = "model_provider = \"openai\"\n"; }, {"not_configured"}},
      {"config.toml that does not parse", [](DoctorInputs& in) { in.config.text = "model = \n"; }, {"not_configured"}},
      {"config.toml that cannot be read", [](DoctorInputs& in) { in.config = unreadable("/h/.codex/config.toml", "Is a directory"); }, {"not_configured"}},
      {"everything at once, in the fixed order", [](DoctorInputs& in) {
         // The expected codes come in a fixed rule order, not in the order of the keys in the
         // text. "profile" is the first line here, but legacy_profile comes after
         // credentials_store and forced_login_method. The "auto" store is flagged as well as
         // "keyring".
         in.client_codex_api_key = true;
         in.shell->codex_home = "/x";
         in.config.text =
             "profile = \"p\"\nforced_login_method = \"chatgpt\"\ncli_auth_credentials_store = \"auto\"\n"
             "model_provider = \"openai\"\n[profiles.p]\nmodel_provider = \"openai\"\n";
       },
       {"codex_home_env", "codex_api_key_env", "credentials_store", "forced_login_method", "legacy_profile", "profile_other_provider?", "not_configured"}},
  };
  // SCOPED_TRACE puts the case name into every failed expectation, so a mismatch names the case
  // that caused it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DoctorInputs in = healthy();
    c.change(in);
    EXPECT_EQ(codes(cvn::diagnose(in)), c.codes);
  }
}

TEST(CodexDoctor, MessagesNameWhatToChange) {
  DoctorInputs in = healthy();
  // The space in the path checks that the detail quotes the shell's value verbatim, with no
  // quoting added.
  in.shell->codex_home = "/other home";
  in.shell->codex_api_key = true;
  in.config.text = "cli_auth_credentials_store = \"keyring\"\n" + kConfigured + "[profiles.fast]\nmodel_provider = \"openai\"\n";
  in.auth.text = R"({"OPENAI_API_KEY":"k","auth_mode":"chatgpt"})";
  const auto findings = cvn::diagnose(in);
  // It is ASSERT rather than EXPECT, so a wrong count stops the test before findings[4] could be
  // read out of range.
  ASSERT_EQ(findings.size(), 5u);
  EXPECT_EQ(findings[0].detail, "CODEX_HOME=/other home");
  EXPECT_TRUE(findings[0].message.starts_with("你的登录 shell 导出了 CODEX_HOME")) << findings[0].message;
  // The key itself never appears, only its name.
  EXPECT_EQ(findings[1].detail, "CODEX_API_KEY");
  EXPECT_EQ(findings[2].detail, "/h/.codex/config.toml: cli_auth_credentials_store = \"keyring\"");
  EXPECT_EQ(findings[3].detail, "/h/.codex/auth.json: auth_mode = \"chatgpt\"");
  // A profile found in a table is located by its header and then its key, so the detail names both
  // after the file path.
  EXPECT_EQ(findings[4].detail, "/h/.codex/config.toml: [profiles.fast] model_provider = \"openai\"");
  EXPECT_EQ(findings[4].message, "配置档案 fast 使用另一个模型提供方 openai，用 codex -p fast 启动时不会经过 Corvane。");
  // In this set only the profile rule is a warning; every other finding is an error.
  for (const auto& finding : findings) EXPECT_EQ(finding.level, finding.code == "profile_other_provider" ? "warning" : "error");

  // The serialised form puts code, level, message and detail in that order. The message is spliced
  // in from the finding, so only the order and the other fields are checked.
  EXPECT_EQ(cvn::to_json({findings[1]}).dump(),
            R"([{"code":"codex_api_key_env","level":"error","message":")" + findings[1].message +
                R"(","detail":"CODEX_API_KEY"}])");
}

// After the BEGIN marker, the first line marks the key and the second marks whether CODEX_HOME is
// set. Everything from the third line up to END is the value, so a value can span lines. For
// example, "1\n1\n/a\nb" gives key true and home "/a\nb". "\n1\n/x" gives key false and home "/x".
TEST(CodexDoctor, ShellAnswers) {
  struct Case {
    std::string name;
    cvn::ProcessOutcome outcome;
    std::optional<std::string> failure;
    std::optional<std::string> home;
    bool key;
  };
  // This builds an outcome for a process that exited on its own with the given code and standard
  // output.
  const auto exited = [](int code, std::string out) {
    cvn::ProcessOutcome outcome;
    outcome.exited = true;
    outcome.exit_code = code;
    outcome.out = std::move(out);
    return outcome;
  };
  // A timeout with only the BEGIN marker printed must report the time limit, not parse the partial
  // answer.
  cvn::ProcessOutcome timed_out;
  timed_out.timed_out = true;
  timed_out.out = "CVN_SHELL_PROBE_BEGIN\n";
  const std::vector<Case> cases = {
      {"nothing set", exited(0, "CVN_SHELL_PROBE_BEGIN\n\n\n\nCVN_SHELL_PROBE_END\n"), std::nullopt, std::nullopt, false},
      {"greetings around the answer",
       exited(0, "Welcome!\nCVN_SHELL_PROBE_BEGIN\n1\n1\n/a\nb\nCVN_SHELL_PROBE_END\nbye\n"), std::nullopt, "/a\nb", true},
      {"an exit after the answer does not matter",
       exited(1, "CVN_SHELL_PROBE_BEGIN\n\n1\n/x\nCVN_SHELL_PROBE_END\n"), std::nullopt, "/x", false},
      {"no answer", exited(127, "oops\n"), "退出状态 127，没有输出检查结果", std::nullopt, false},
      {"cut short", exited(0, "CVN_SHELL_PROBE_BEGIN\n1\n"), "退出状态 0，没有输出检查结果", std::nullopt, false},
      {"time limit", timed_out, "5 秒内没有结束", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The shell path is passed straight through into the probe, whatever the outcome.
    const auto probe = cvn::parse_shell_probe("/bin/zsh", c.outcome);
    EXPECT_EQ(probe.shell, "/bin/zsh");
    EXPECT_EQ(probe.failure, c.failure);
    EXPECT_EQ(probe.codex_home, c.home);
    EXPECT_EQ(probe.codex_api_key, c.key);
  }
}

// Real shells with a temporary HOME: what the user's start-up files export is what counts.
class LoginShell : public ::testing::Test {
 protected:
  // It becomes HOME for the duration of each test, so real shells read their start-up files from
  // here.
  cvn::test::TempDir home;
  cvn::PosixProcessRunner processes;
  // It is captured when the fixture is built, before SetUp changes HOME, so TearDown can put the
  // old value back.
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  // The test process's own CODEX_HOME and CODEX_API_KEY are cleared. Any value the probe reports
  // must then come from the start-up files, not be inherited.
  void SetUp() override {
    // Debian's own start-up files: .profile sources .bashrc for interactive bash.
    for (const auto& item : fs::directory_iterator("/etc/skel")) {
      // Each skeleton entry is copied, directories included, so the login shell runs the same
      // chain of start-up files a new account gets.
      fs::copy(item.path(), home.path() / item.path().filename(), fs::copy_options::recursive);
    }
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("CODEX_HOME");
    ::unsetenv("CODEX_API_KEY");
  }
  void TearDown() override { ::setenv("HOME", saved_home.c_str(), 1); }
  // It reads the whole file and writes it back with the line added at the end, keeping the
  // skeleton content in front of it.
  void append(const std::string& file, const std::string& line) {
    cvn::test::write_file(home.path() / file, cvn::test::read_file(home.path() / file) + line);
  }
};

// The first probe checks that the untouched skeleton files export nothing. Only then do the
// appended lines show that the shell reads .bashrc.
TEST_F(LoginShell, BashStartupFilesAreRead) {
  if (!fs::exists("/bin/bash") || !fs::exists("/etc/skel/.bashrc")) GTEST_SKIP() << "no bash with Debian's skeleton files";
  auto probe = cvn::probe_login_shell(processes, "/bin/bash");
  EXPECT_EQ(probe.failure, std::nullopt);
  EXPECT_EQ(probe.codex_home, std::nullopt);
  EXPECT_FALSE(probe.codex_api_key);

  // The echo puts text before the marker, which the probe must tolerate. The quoted value has a
  // space and expands $HOME, so the reported home is the shell's expanded value.
  append(".bashrc", "echo 'hello from bashrc'\nexport CODEX_HOME=\"$HOME/other codex\"\nexport CODEX_API_KEY=sk-secret\n");
  probe = cvn::probe_login_shell(processes, "/bin/bash");
  EXPECT_EQ(probe.failure, std::nullopt);
  EXPECT_EQ(probe.codex_home, (home.path() / "other codex").string());
  EXPECT_TRUE(probe.codex_api_key);

  // A variable the shell sets but does not export never reaches Codex.
  cvn::test::write_file(home.path() / ".bashrc", "CODEX_HOME=/not/exported\n");
  // .bashrc is overwritten rather than appended to, so the earlier exports are gone too.
  probe = cvn::probe_login_shell(processes, "/bin/bash");
  EXPECT_EQ(probe.codex_home, std::nullopt);
}

// Each script is given as the shell path. The second check in the loop holds only if the probe
// gives up at its own limit, without waiting for the backgrounded sleep either.
TEST_F(LoginShell, ShellsThatDoNotAnswer) {
  struct Case {
    std::string name;
    std::string script;  // the "shell"
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"waits for input forever, and so does what it started", "#!/bin/sh\nsleep 30 &\nsleep 30\n", "5 秒内没有结束"},
      {"fails in its start-up files", "#!/bin/sh\necho broken >&2\nexit 2\n", "退出状态 2，没有输出检查结果"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path shell = home.path() / "shell";
    cvn::test::write_executable(shell, c.script);
    const auto started = std::chrono::steady_clock::now();
    // With a 300 ms limit the wait is short, yet the expected failure text is the same fixed text
    // that ShellAnswers expects for a timeout.
    const auto probe = cvn::probe_login_shell(processes, shell.string(), std::chrono::milliseconds(300));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(probe.failure, c.failure);
  }
  // A path that does not exist cannot be started at all; the failure is tested only by its prefix,
  // since the rest varies.
  const auto probe = cvn::probe_login_shell(processes, (home.path() / "no-such-shell").string());
  EXPECT_TRUE(probe.failure && probe.failure->starts_with("无法启动：")) << probe.failure.value_or("");
}

// The whole command on a Codex home on disk (the shell left out: no shell is named).
TEST(CodexDoctorCommand, ReadsTheCodexHome) {
  // The expected findings rely on several points. CODEX_HOME set to an empty string gives no
  // finding, and the .codex directory under home is read. The backup file, the name with a space
  // and the directory named like a profile file add nothing. Only work.config.toml yields the
  // single profile warning.
  cvn::test::TempDir home;
  cvn::test::TestMachine test;
  test.home.path = home.path();
  const fs::path codex = home.path() / ".codex";
  cvn::test::write_file(codex / "config.toml", kConfigured);
  cvn::test::write_file(codex / "auth.json", R"({"OPENAI_API_KEY":"k","auth_mode":"chatgpt"})");
  cvn::test::write_file(codex / "work.config.toml", "model_provider = \"openai\"\n");
  cvn::test::write_file(codex / "config.cvn-backup-20260101000000.toml", "model_provider = \"openai\"\n");
  cvn::test::write_file(codex / "bad name.config.toml", "model_provider = \"openai\"\n");
  fs::create_directories(codex / "dir.config.toml");
  test.environment.variables = {{"CODEX_HOME", ""}, {"CODEX_API_KEY", "sk"}};

  // The result carries either the findings or an error string, so ok() is checked before it is
  // dereferenced.
  auto findings = cvn::diagnose_codex(test.machine);
  ASSERT_TRUE(findings.ok()) << findings.error();
  EXPECT_EQ(codes(*findings), (std::vector<std::string>{"codex_api_key_env", "auth_mode", "profile_other_provider?"}));
  EXPECT_EQ(findings->back().detail, (codex / "work.config.toml").string() + ": model_provider = \"openai\"");

  // With no home directory, the whole command fails instead of reporting findings.
  test.home.path.reset();
  EXPECT_EQ(cvn::diagnose_codex(test.machine).error(), "cannot locate home directory");

  // The stem before ".config.toml" may hold ASCII letters, digits, '-' and '_'. The rejected names
  // are an empty stem, a stem with a dot, another suffix and a non-ASCII letter.
  EXPECT_EQ(cvn::profile_file_name("work-2_b.config.toml"), "work-2_b");
  for (const char* name : {"config.toml", ".config.toml", "a.b.config.toml", "x.config.toml.bak", "é.config.toml"}) {
    EXPECT_EQ(cvn::profile_file_name(name), std::nullopt) << name;
  }
}

}  // namespace

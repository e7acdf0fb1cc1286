/*
 * Looks for what would keep the CLI from using the service's key after setup and reports each
 * problem as a finding. diagnose_codex gathers the inputs: the client's own CODEX_HOME and
 * CODEX_API_KEY, a probe of the login shell run as a child process, config.toml, auth.json, and up
 * to kProfileFileLimit profile files. diagnose then runs the checks over them in a fixed order,
 * each one appending to one vector. The shell probe passes a script in an environment variable,
 * and the script prints flags between two marker lines that parse_shell_probe cuts out of the rest
 * of the output. to_json turns the findings into a JSON array.
 */
#include "codex/codex_doctor.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <sstream>

#include "base/text.hpp"
#include "base/toml_text_editor.hpp"
#include "codex/codex_files.hpp"
#include "codex/codex_home.hpp"
#include "codex/codex_status.hpp"

namespace cvn {
namespace {

// kEnd starts with the line feed that ends the last answer line, so the text between the markers
// has no trailing line feed.
constexpr std::string_view kBegin = "CVN_SHELL_PROBE_BEGIN\n";
constexpr std::string_view kEnd = "\nCVN_SHELL_PROBE_END";
// More profile files than anyone keeps; the rest are not looked at.
constexpr std::size_t kProfileFileLimit = 100;

Finding error(std::string code, std::string message, std::string detail) {
  return {std::move(code), "error", std::move(message), std::move(detail)};
}

Finding warning(std::string code, std::string message, std::string detail) {
  return {std::move(code), "warning", std::move(message), std::move(detail)};
}

// `key = value` as the user would write it.
std::string assignment(std::string_view key, const toml::node& value) {
  // Strings are rendered as quoted TOML basic strings, tables and arrays of tables are shortened
  // to "…", and other values go through toml++'s stream output.
  std::ostringstream out;
  out << key << " = ";
  if (const auto text = value.value_exact<std::string>()) {
    out << toml_basic_string(*text);
  } else if (value.is_table() || value.is_array_of_tables()) {
    out << "…";
  } else {
    value.visit([&out](const auto& item) { out << item; });
  }
  return out.str();
}

std::string located(const fs::path& path, std::string_view what) { return path_text(path) + ": " + std::string(what); }

// On failure the error text holds the parser's description plus the line and column where it
// stopped.
std::optional<toml::table> parse_toml(const std::string& text, std::string& error) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& failure) {
    std::ostringstream out;
    out << failure.description() << " (line " << failure.source().begin.line << ", column "
        << failure.source().begin.column << ")";
    error = out.str();
    return std::nullopt;
  }
}

// For each variable the shell's value is used over the client's own when both are present, so at
// most one finding is added per variable. The CODEX_API_KEY finding names the variable only, never
// its value.
void check_environment(const DoctorInputs& in, std::vector<Finding>& out) {
  const ShellProbe* shell = in.shell ? &*in.shell : nullptr;
  const bool home_in_shell = shell && shell->codex_home;
  if (home_in_shell || in.client_codex_home) {
    const std::string& value = home_in_shell ? *shell->codex_home : *in.client_codex_home;
    const std::string where = home_in_shell ? "你的登录 shell 导出了" : "Corvane 的运行环境中设置了";
    out.push_back(error("codex_home_env",
                        where + " CODEX_HOME，Codex 会读取该目录，而不是一键配置写入的 ~/.codex。请从 shell "
                                "的配置文件中删除 CODEX_HOME，然后重新打开终端和 Corvane。",
                        "CODEX_HOME=" + value));
  }
  const bool key_in_shell = shell && shell->codex_api_key;
  if (key_in_shell || in.client_codex_api_key) {
    const std::string where = key_in_shell ? "你的登录 shell 导出了" : "Corvane 的运行环境中设置了";
    out.push_back(error("codex_api_key_env",
                        where + " CODEX_API_KEY，Codex 会用它代替 Corvane 的密钥。请从 shell 的配置文件中删除 "
                                "CODEX_API_KEY，然后重新打开终端和 Corvane。",
                        "CODEX_API_KEY"));
  }
  // A failed probe gives only a warning naming the shell, because the shell's variables could not
  // be checked.
  if (shell && shell->failure) {
    out.push_back(warning("shell_unreadable",
                          "无法读取你的登录 shell 的环境（" + *shell->failure +
                              "），未能检查其中的 CODEX_HOME 和 CODEX_API_KEY。请确认 shell "
                              "的启动文件不会等待输入或出错。",
                          shell->shell));
  }
}

void check_config_keys(const ReadFile& config, const toml::table& doc, std::vector<Finding>& out) {
  // Any value other than the exact string "file" is reported, including non-string values.
  // forced_login_method is reported only when it is exactly "chatgpt", and profile whatever its
  // value or form.
  if (const toml::node* store = doc.get("cli_auth_credentials_store");
      store && store->value_exact<std::string>() != "file") {
    out.push_back(error("credentials_store",
                        "config.toml 让 Codex 从系统钥匙串而不是 auth.json 读取凭据，Codex 不会使用 Corvane "
                        "的密钥。请删除 cli_auth_credentials_store 这一行，或把它改为 \"file\"。",
                        located(config.path, assignment("cli_auth_credentials_store", *store))));
  }
  if (const toml::node* forced = doc.get("forced_login_method"); forced && forced->value_exact<std::string>() == "chatgpt") {
    out.push_back(error("forced_login_method",
                        "config.toml 要求用 ChatGPT 登录，Codex 会删除 auth.json 中 Corvane 的密钥。请删除 "
                        "forced_login_method 这一行，然后重新执行一键配置。",
                        located(config.path, assignment("forced_login_method", *forced))));
  }
  if (const toml::node* profile = doc.get("profile")) {
    out.push_back(error("legacy_profile",
                        "config.toml 中还有旧版的 profile 设置，当前的 Codex 会拒绝启动。请重新执行一键配置（会把这一行"
                        "改为注释），或手动删除它。",
                        located(config.path, assignment("profile", *profile))));
  }
}

void check_auth(const ReadFile& auth, std::vector<Finding>& out) {
  const auto unusable = [&](std::string what) {
    out.push_back(error("auth_file", "auth.json 中没有可用的 API 密钥，Codex 无法连接 Corvane。请重新执行一键配置。",
                        located(auth.path, what)));
  };
  if (!auth.exists) return unusable("文件不存在");
  if (!auth.text) return unusable(auth.error);
  // With exceptions off, invalid JSON parses to a discarded value, which is not an object. A key
  // made only of Unicode whitespace counts as missing.
  const nlohmann::json doc = nlohmann::json::parse(*auth.text, nullptr, false);
  if (!doc.is_object()) return unusable("不是 JSON 对象");
  const auto key = doc.find("OPENAI_API_KEY");
  if (key == doc.end() || !key->is_string() || trim_unicode_whitespace(key->get<std::string>()).empty()) {
    return unusable("没有 OPENAI_API_KEY");
  }
  // An absent auth_mode passes, and any other value, including a non-string one, differs from
  // "apikey". The replace handler stops invalid UTF-8 in the value from throwing in dump.
  if (const auto mode = doc.find("auth_mode"); mode != doc.end() && *mode != "apikey") {
    out.push_back(error("auth_mode",
                        "auth.json 当前是 ChatGPT 登录，Codex 不会使用 Corvane 的密钥。请重新执行一键配置（ChatGPT "
                        "的登录信息会保留）。",
                        located(auth.path, "auth_mode = " + mode->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))));
  }
}

Finding other_provider(std::string_view profile, std::string_view provider, std::string detail) {
  return warning("profile_other_provider",
                 "配置档案 " + std::string(profile) + " 使用另一个模型提供方 " + std::string(provider) + "，用 codex -p " +
                     std::string(profile) + " 启动时不会经过 Corvane。",
                 std::move(detail));
}

// Two sources are checked: [profiles.*] tables in config.toml, and {name}.config.toml files. Only
// a model_provider that is present and not exactly kProviderId is reported, and a non-string value
// shows as "?".
void check_profiles(const DoctorInputs& in, const toml::table* doc, std::vector<Finding>& out) {
  if (doc != nullptr) {
    if (const toml::table* profiles = doc->get_as<toml::table>("profiles")) {
      for (const auto& [name, node] : *profiles) {
        const toml::table* profile = node.as_table();
        const auto provider = profile ? profile->get("model_provider") : nullptr;
        const auto id = provider ? provider->value_exact<std::string>() : std::nullopt;
        if (provider && id != kProviderId) {
          out.push_back(other_provider(name.str(), id.value_or("?"),
                                       located(in.config.path, "[profiles." + std::string(name.str()) + "] " +
                                                                   assignment("model_provider", *provider))));
        }
      }
    }
  }
  for (const auto& [name, file] : in.profile_files) {
    std::string parse_error;
    std::optional<toml::table> profile;
    if (file.text) profile = parse_toml(*file.text, parse_error);
    // A profile file that cannot be read or parsed is reported under the same code, with the read
    // error or the positioned parse error as detail.
    if (!profile) {
      out.push_back(warning("profile_other_provider",
                            "无法读取配置档案 " + name + " 的文件，用 codex -p " + name + " 启动时 Codex 会报错。",
                            located(file.path, file.text ? parse_error : file.error)));
      continue;
    }
    const toml::node* provider = profile->get("model_provider");
    const auto id = provider ? provider->value_exact<std::string>() : std::nullopt;
    if (provider && id != kProviderId) {
      out.push_back(other_provider(name, id.value_or("?"), located(file.path, assignment("model_provider", *provider))));
    }
  }
}

}  // namespace

// auth.json is checked only when config.toml parsed and judge_codex_config calls it configured.
// Otherwise exactly one not_configured finding is added, chosen by the first stage that fails:
// file missing, unreadable, not TOML, or not selecting the provider.
std::vector<Finding> diagnose(const DoctorInputs& in) {
  std::vector<Finding> out;
  check_environment(in, out);

  std::optional<toml::table> doc;
  std::string parse_error;
  if (in.config.text) doc = parse_toml(*in.config.text, parse_error);
  if (doc) check_config_keys(in.config, *doc, out);

  const bool configured = doc && judge_codex_config(*in.config.text).configured;
  if (configured) check_auth(in.auth, out);
  check_profiles(in, doc ? &*doc : nullptr, out);

  if (!configured) {
    const std::string path = path_text(in.config.path);
    if (!in.config.exists) {
      out.push_back(error("not_configured", "还没有 Codex 的 config.toml。请执行一键配置。", path));
    } else if (!in.config.text) {
      out.push_back(error("not_configured", "无法读取 Codex 的 config.toml。请检查它的权限，然后执行一键配置。",
                          located(in.config.path, in.config.error)));
    } else if (!doc) {
      out.push_back(error("not_configured",
                          "config.toml 不是有效的 TOML，Codex 无法启动。请执行一键配置（旧文件会先备份）。",
                          located(in.config.path, parse_error)));
    } else {
      // Names the other provider when one is selected; otherwise the generic message is used.
      const auto provider = judge_codex_config(*in.config.text).provider;
      out.push_back(error("not_configured",
                          provider && *provider != kProviderId
                              ? "config.toml 选择的模型提供方是 " + *provider + "，Codex 不会经过 Corvane。请执行一键配置。"
                              : "config.toml 没有选择 Corvane 作为模型提供方。请执行一键配置。",
                          path));
    }
  }
  return out;
}

std::vector<std::string> shell_probe_arguments() {
  // The user's shell only starts a POSIX sh, whatever its own syntax: the script travels in a
  // variable, so no quoting rules of bash, zsh, fish or csh apply to it.
  return {"-l", "-i", "-c", "exec /bin/sh -c \"$" + std::string(kShellProbeVariable) + "\""};
}

// ${VAR:+1} prints 1 only for a set, non-empty variable, the same rule non_empty applies to the
// client's own environment. ${CODEX_HOME-} prints the value, or nothing when it is unset.
std::string shell_probe_script() {
  // Only whether the key is set, never its value.
  return "printf 'CVN_SHELL_PROBE_BEGIN\\n%s\\n%s\\n%s\\nCVN_SHELL_PROBE_END\\n' \"${CODEX_API_KEY:+1}\" "
         "\"${CODEX_HOME:+1}\" \"${CODEX_HOME-}\"";
}

ShellProbe parse_shell_probe(const std::string& shell, const ProcessOutcome& outcome) {
  ShellProbe probe;
  probe.shell = shell;
  // rfind takes the last begin marker, so anything printed before it is skipped; the end marker is
  // searched only after it.
  const std::size_t begin = outcome.out.rfind(kBegin);
  const std::size_t end = begin == std::string::npos ? std::string::npos : outcome.out.find(kEnd, begin);
  // A timeout is a failure even when the markers were printed. Otherwise, missing markers are
  // explained by the exit status, or by the signal when the shell did not exit normally.
  if (outcome.timed_out) {
    probe.failure = std::to_string(kShellProbeLimit.count() / 1000) + " 秒内没有结束";
  } else if (end == std::string::npos) {
    probe.failure = outcome.exited ? "退出状态 " + std::to_string(outcome.exit_code) + "，没有输出检查结果"
                                   : "被信号 " + std::to_string(outcome.signal) + " 终止";
  }
  if (probe.failure) return probe;
  // Trace: flags "1", "1" and home "/h" give answer "1\n1\n/h", first = 1 and second = 3, so the
  // key flag is true and codex_home is "/h". With CODEX_HOME unset the answer is "1\n\n", second =
  // 2, and codex_home stays nullopt.
  const std::string answer = outcome.out.substr(begin + kBegin.size(), end - begin - kBegin.size());
  // Two flag lines, then the value of CODEX_HOME (which may itself hold line feeds).
  const std::size_t first = answer.find('\n');
  const std::size_t second = first == std::string::npos ? std::string::npos : answer.find('\n', first + 1);
  if (second == std::string::npos) {
    probe.failure = "输出无法识别";
    return probe;
  }
  probe.codex_api_key = answer.substr(0, first) == "1";
  if (answer.substr(first + 1, second - first - 1) == "1") probe.codex_home = utf8_lossy(answer.substr(second + 1));
  return probe;
}

// A runner error becomes a failed probe instead of a failed diagnosis; TERM=dumb is set next to
// the script variable.
ShellProbe probe_login_shell(ProcessRunner& processes, const std::string& shell, std::chrono::milliseconds limit) {
  ProcessSpec spec;
  spec.program = shell;
  spec.args = shell_probe_arguments();
  spec.timeout = limit;
  spec.environment = {{std::string(kShellProbeVariable), shell_probe_script()}, {"TERM", "dumb"}};
  spec.output_limit = 64 * 1024;
  auto outcome = processes.run(spec);
  if (!outcome) {
    ShellProbe probe;
    probe.shell = shell;
    probe.failure = "无法启动：" + outcome.error();
    return probe;
  }
  return parse_shell_probe(shell, *outcome);
}

// "work.config.toml" gives "work". ".config.toml" gives an empty name and "my.work.config.toml" a
// name containing '.', so both give nullopt. Only ASCII letters count.
std::optional<std::string> profile_file_name(std::string_view file_name) {
  constexpr std::string_view suffix = ".config.toml";
  if (!file_name.ends_with(suffix)) return std::nullopt;
  const std::string_view name = file_name.substr(0, file_name.size() - suffix.size());
  // Codex's own rule for profile names: letters, digits, '-' and '_'.
  const bool valid = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  if (!valid) return std::nullopt;
  return std::string(name);
}

namespace {

ReadFile read_codex_file(const fs::path& path) {
  ReadFile file;
  file.path = path;
  // A file whose metadata cannot be read is treated as absent: no text and no error.
  file.exists = metadata_readable(path);
  if (!file.exists) return file;
  auto text = read_utf8_file(path, ErrorWording::plain);
  if (text) {
    file.text = std::move(text).value();
  } else {
    file.error = text.error();
  }
  return file;
}

// An empty variable is treated as unset.
std::optional<std::string> non_empty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

Result<std::vector<Finding>> diagnose_codex(Machine& machine) {
  auto dir = codex_dir(machine);
  if (!dir) return dir.failure();
  DoctorInputs in;
  if (auto home = non_empty(machine.environment.variable("CODEX_HOME"))) in.client_codex_home = utf8_lossy(*home);
  in.client_codex_api_key = non_empty(machine.environment.variable("CODEX_API_KEY")).has_value();
  // The shell is probed only when the environment names a login shell; otherwise in.shell stays
  // nullopt.
  if (const auto shell = machine.environment.login_shell()) in.shell = probe_login_shell(machine.processes, *shell);
  in.config = read_codex_file(*dir / "config.toml");
  in.auth = read_codex_file(*dir / "auth.json");

  std::vector<std::string> names;
  std::error_code failure;
  // The first error, from iteration or from is_regular_file, quietly ends the scan, keeping the
  // names found so far.
  for (fs::directory_iterator it(*dir, failure), end; !failure && it != end; it.increment(failure)) {
    const auto name = profile_file_name(it->path().filename().string());
    if (name && it->is_regular_file(failure)) names.push_back(*name);
  }
  // Sorting before the cut means the files kept do not depend on directory order.
  std::sort(names.begin(), names.end());
  if (names.size() > kProfileFileLimit) names.resize(kProfileFileLimit);
  for (const auto& name : names) in.profile_files.emplace_back(name, read_codex_file(*dir / (name + ".config.toml")));
  return diagnose(in);
}

nlohmann::ordered_json to_json(const std::vector<Finding>& findings) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& finding : findings) {
    // ordered_json keeps the keys in the order code, level, message, detail.
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["code"] = finding.code;
    item["level"] = finding.level;
    item["message"] = finding.message;
    item["detail"] = finding.detail;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace cvn

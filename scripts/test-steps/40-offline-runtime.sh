#!/usr/bin/env bash
# End to end: assembles the real offline runtime for this host, lets `cvn-invoke ensure_runtime`
# install it on a "machine" without Node.js and the Codex CLI, then runs the written shims.
#
# Node.js is usually installed on the test machine inside the directories the client always
# searches (/usr/bin, /usr/local/bin, ...), so leaving it off PATH is not enough. The client runs
# in a private mount namespace where every node and codex in those directories is covered by an
# empty, non-executable file: the client's `which -a` finds none and nothing outside the
# namespace changes. Git stays visible, as the client requires it from the system. A second
# pass also covers the bundle directory, so the client has to unpack the archive.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
build_dir=${CVN_BUILD_DIR:-build/test}
[[ $build_dir == /* ]] || build_dir="$repo/$build_dir"
invoke="$build_dir/cvn-invoke"

scripts/build-offline-runtime.sh
bundle="$repo/native/resources/runtime/$(node -p '
  const os = { linux: "linux", darwin: "macos" }[process.platform];
  const arch = { x64: "x64", arm64: "arm64" }[process.arch];
  `${os}-${arch}`')"
[[ -f "$bundle/manifest.json" ]] || { echo "no offline runtime at $bundle" >&2; exit 1; }

if [[ ! -x "$invoke" ]]; then
  cmake --build "$build_dir" --target cvn-invoke -j "$(nproc)"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/cvn-runtime-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
: >"$work/blank"
chmod 0644 "$work/blank"
mkdir -p "$work/empty"
cat >"$work/in-namespace.sh" <<'INNER'
#!/bin/sh
# Runs inside a private mount namespace: covers every node and codex in the directories the
# client searches, and (unless "-") one more directory, then runs the rest of the arguments.
set -e
blank=$1 empty=$2 cover=$3
shift 3
for dir in /opt/homebrew/bin /usr/local/bin /usr/bin /bin /usr/sbin /sbin; do
  for name in node codex; do
    if [ -e "$dir/$name" ]; then mount --bind "$blank" "$dir/$name"; fi
  done
done
if [ "$cover" != - ]; then mount --bind "$empty" "$cover"; fi
exec "$@"
INNER

fail() { echo "offline runtime e2e: $*" >&2; exit 1; }

# One scenario: a fresh copy of the program (the runtime goes beside it, into "runtime"; the
# bundle is found through the source tree compiled into it), a fresh HOME and data directory.
# $1: a directory to hide from the client, or "-".
scenario() {
  local cover=$1 root
  root=$(mktemp -d "$work/scenario.XXXXXX")
  mkdir -p "$root/app/bin" "$root/home" "$root/data"
  cp "$invoke" "$root/app/bin/cvn-invoke"
  run_isolated() {
    env -i HOME="$root/home" XDG_DATA_HOME="$root/data" PATH=/usr/bin:/bin \
      unshare --mount --propagation private sh "$work/in-namespace.sh" "$work/blank" "$work/empty" "$cover" "$@"
  }
  run_isolated true || fail "cannot use a private mount namespace here (needs root or unshare rights)"
  # The sandbox really lacks node and codex, and has git.
  run_isolated sh -c '! which node && ! which codex && which git' >/dev/null ||
    fail "the sandbox still finds node or codex, or lacks git"

  local before result after
  before=$(run_isolated "$root/app/bin/cvn-invoke" get_runtime_status) || fail "get_runtime_status failed"
  result=$(run_isolated "$root/app/bin/cvn-invoke" ensure_runtime 2>"$root/ensure.err") ||
    fail "ensure_runtime failed: $(cat "$root/ensure.err")"
  after=$(run_isolated "$root/app/bin/cvn-invoke" get_runtime_status) || fail "second get_runtime_status failed"
  [[ $cover == - ]] && expected_bundle=$bundle || expected_bundle=$bundle.zip
  base="$root/app/bin/runtime"
  node - "$before" "$result" "$after" "$base" "$bundle" "$expected_bundle" <<'CHECK' || fail "unexpected answers"
const [before, result, after] = process.argv.slice(2, 5).map((text) => JSON.parse(text));
const [base, bundle, expectedBundle] = process.argv.slice(5);
const manifest = require(`${bundle}/manifest.json`);
const problems = [];
const expect = (what, actual, expected) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) {
    problems.push(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
  }
};
const rows = (record) => Object.fromEntries(record.components.map((row) => [row.name, row]));

expect("status before: ready", before.ready, false);
expect("status before: message", before.message, "运行环境未就绪：缺少 Node.js、Codex CLI。");
expect("status before: bundle", before.bundle_dir, expectedBundle);
expect("status before: node row", [rows(before).node.installed, rows(before).node.detail], [false, "可从安装包修复"]);
expect("status before: git row", [rows(before).git.installed, rows(before).git.detail], [true, "系统 PATH 已安装"]);

expect("ensure: ready, installed, repaired", [result.ready, result.installed, result.repaired], [true, true, false]);
expect("ensure: runtime_dir", result.runtime_dir, `${base}/${manifest.platform}/current`);
expect("ensure: bin_dir", result.bin_dir, `${base}/bin`);
expect("ensure: version", result.version, manifest.version);
for (const name of ["node", "codex"]) {
  expect(`ensure: ${name} detail`, rows(result)[name].detail, "客户端运行环境已安装");
}
expect("ensure: node version", rows(result).node.version, `v${manifest.version.split("+node-")[1]}`);
expect("ensure: codex version", rows(result).codex.version, `codex-cli ${manifest.version.split("+")[0].slice("codex-".length)}`);

expect("status after: ready", [after.ready, after.path_configured, after.message], [true, true, null]);
expect("status after: version", after.version, manifest.version);
if (problems.length) {
  console.error(problems.join("\n"));
  process.exit(1);
}
CHECK

  # The shims run the installed copies (the system's node is still hidden). The Codex CLI may
  # warn on standard error about its home under /tmp; only its answer counts.
  local node_version codex_version
  node_version=$(run_isolated "$base/bin/node" --version 2>"$root/shim.err") || fail "bin/node --version failed: $(cat "$root/shim.err")"
  codex_version=$(run_isolated "$base/bin/codex" --version 2>"$root/shim.err") || fail "bin/codex --version failed: $(cat "$root/shim.err")"
  [[ $node_version == "$expected_node" ]] || fail "bin/node --version printed '$node_version', expected '$expected_node'"
  [[ $codex_version == "$expected_codex" ]] || fail "bin/codex --version printed '$codex_version', expected '$expected_codex'"
  [[ -x "$base/bin/node" && -x "$base/bin/codex" && ! -e "$base/bin/git" ]] || fail "unexpected shims in $base/bin"
  rm -rf "$root"
}

expected_node=$("$bundle/node/bin/node" --version)
expected_codex="codex-cli $(node -p "require('$bundle/codex/node_modules/@openai/codex/package.json').version")"

scenario -
echo "offline runtime e2e: from the bundle directory, ensure_runtime installed $expected_node and $expected_codex; shims run"
# Without the directory the client unpacks the archive (permission bits and all).
scenario "$bundle"
echo "offline runtime e2e: from $(basename "$bundle").zip, the same"

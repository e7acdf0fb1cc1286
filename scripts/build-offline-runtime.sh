#!/usr/bin/env bash
# Assembles the offline runtime (Node.js and the Codex CLI) that the client installs on machines
# without them, from the npm registry, into native/resources/runtime/ as <tag>/ and <tag>.zip:
#   manifest.json            {"version": ..., "platform": <tag>}
#   node/bin/node            the Node.js binary (npm package node-<os>-<arch>)
#   codex/node_modules/@openai/codex/bin/codex.js
#   codex/node_modules/@openai/codex-<os>-<arch>/   the native Codex binary codex.js looks for
#   README.md
# Usage: scripts/build-offline-runtime.sh [TAG]   (TAG defaults to this host, e.g. linux-x64)
# Downloads go through `npm pack`, so they are cached in npm's own cache between runs.
# Nothing here is committed; native/resources/runtime/ is ignored by git.
set -euo pipefail
cd "$(dirname "$0")/.."

NODE_VERSION=${CVN_RUNTIME_NODE_VERSION:-24.22.3}
# The Codex CLI the real-Codex suite proves the setup with (e2e's lockfile) is the one shipped.
lock_codex_version() {
  node -e '
    const lock = require(require("path").resolve(process.argv[1]));
    const pkg = (lock.packages || {})["node_modules/@openai/codex"];
    if (!pkg || !pkg.version) process.exit(1);
    console.log(pkg.version);
  ' e2e/package-lock.json
}
if [[ -n ${CVN_RUNTIME_CODEX_VERSION:-} ]]; then
  CODEX_VERSION=$CVN_RUNTIME_CODEX_VERSION
else
  CODEX_VERSION=$(lock_codex_version) || { echo "e2e/package-lock.json pins no @openai/codex" >&2; exit 1; }
fi

host_tag() {
  local os arch
  case "$(uname -s)" in
    Linux) os=linux ;;
    Darwin) os=macos ;;
    *) echo "unsupported system $(uname -s)" >&2; return 1 ;;
  esac
  case "$(uname -m)" in
    x86_64 | amd64) arch=x64 ;;
    aarch64 | arm64) arch=arm64 ;;
    *) echo "unsupported machine $(uname -m)" >&2; return 1 ;;
  esac
  echo "$os-$arch"
}

tag=${1:-$(host_tag)}
case "$tag" in
  linux-x64 | linux-arm64 | macos-x64 | macos-arm64) ;;
  *) echo "unknown platform tag: $tag" >&2; exit 2 ;;
esac
npm_os=${tag%%-*}
[[ $npm_os == macos ]] && npm_os=darwin
npm_arch=${tag#*-}
version="codex-${CODEX_VERSION}+node-${NODE_VERSION}"

out_dir=native/resources/runtime
final_dir="$out_dir/$tag"
final_zip="$out_dir/$tag.zip"
mkdir -p "$out_dir"

# Built before with the same versions: keep it.
if [[ -f "$final_dir/manifest.json" && -f "$final_zip" ]] &&
  node -e 'const m = require(process.argv[1]); process.exit(m.version === process.argv[2] && m.platform === process.argv[3] ? 0 : 1)' \
    "$(realpath "$final_dir/manifest.json")" "$version" "$tag"; then
  echo "offline runtime $version for $tag is up to date in $out_dir"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/cvn-offline-runtime.XXXXXX")
trap 'rm -rf "$work"' EXIT

pack() { # pack SPEC -> prints the tarball path
  local name
  name=$(cd "$work" && npm pack "$1" --prefer-offline --silent --loglevel=error | tail -n 1)
  echo "$work/$name"
}
unpack_into() { # unpack_into TARBALL DIR
  mkdir -p "$2"
  tar -xzf "$1" -C "$2" --strip-components=1 --no-same-owner
}

echo "offline runtime $version for $tag: fetching packages"
node_tgz=$(pack "node-$npm_os-$npm_arch@$NODE_VERSION")
codex_tgz=$(pack "@openai/codex@$CODEX_VERSION")

stage="$work/stage"
unpack_into "$node_tgz" "$stage/node"
[[ -x "$stage/node/bin/node" ]] || { echo "node-$npm_os-$npm_arch has no bin/node" >&2; exit 1; }

codex_pkg="$stage/codex/node_modules/@openai/codex"
unpack_into "$codex_tgz" "$codex_pkg"
[[ -f "$codex_pkg/bin/codex.js" ]] || { echo "@openai/codex has no bin/codex.js" >&2; exit 1; }

# codex.js resolves "@openai/codex-<os>-<arch>/package.json" from its own node_modules tree;
# the registry holds that package under the alias named in optionalDependencies.
platform_name="@openai/codex-$npm_os-$npm_arch"
platform_spec=$(node -e '
  const pkg = require(process.argv[1]);
  const spec = (pkg.optionalDependencies || {})[process.argv[2]];
  if (!spec) process.exit(1);
  console.log(spec.startsWith("npm:") ? spec.slice(4) : process.argv[2] + "@" + spec);
' "$codex_pkg/package.json" "$platform_name") || {
  echo "@openai/codex@$CODEX_VERSION names no package $platform_name" >&2
  exit 1
}
platform_tgz=$(pack "$platform_spec")
unpack_into "$platform_tgz" "$stage/codex/node_modules/$platform_name"

node -e '
  const fs = require("fs");
  fs.writeFileSync(process.argv[1], JSON.stringify({ version: process.argv[2], platform: process.argv[3] }, null, 2) + "\n");
' "$stage/manifest.json" "$version" "$tag"
cat >"$stage/README.md" <<README
# Corvane offline runtime ($tag)

- Node.js $NODE_VERSION (npm package node-$npm_os-$npm_arch)
- Codex CLI $CODEX_VERSION (@openai/codex with $platform_spec)

Assembled by scripts/build-offline-runtime.sh.
README

echo "offline runtime $version for $tag: writing $final_zip"
(cd "$stage" && zip -q -r -1 "$work/$tag.zip" manifest.json README.md node codex)

rm -rf "$final_dir" "$final_zip"
mv "$stage" "$final_dir"
mv "$work/$tag.zip" "$final_zip"
echo "offline runtime $version for $tag is ready in $out_dir"

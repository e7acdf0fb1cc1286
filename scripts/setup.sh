#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine (run as root).
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  build-essential cmake pkg-config git ca-certificates curl
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libcurl4-openssl-dev libarchive-dev
  libtomlplusplus-dev nlohmann-json3-dev libbrotli-dev libgtest-dev libgmock-dev libbenchmark-dev
  gnome-keyring dbus dbus-x11 xvfb xauth x11-utils imagemagick xterm
  webkit2gtk-driver chromium nodejs npm zip unzip dpkg-dev file desktop-file-utils
  fonts-noto-cjk appstream iproute2 util-linux x11-apps clang-format
  clang libclang-rt-14-dev
)

missing=()
for package in "${DEBIAN_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
# The machine's own Node.js (newer than Debian's) is kept when present.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for package in "${missing[@]}"; do
    [[ "$package" == nodejs || "$package" == npm ]] || filtered+=("$package")
  done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

for project in frontend service e2e; do
  if [[ -f "$project/package-lock.json" ]]; then
    if [[ ! -d "$project/node_modules" || "$project/package-lock.json" -nt "$project/node_modules/.package-lock.json" ]]; then
      echo "setup: npm ci in $project"
      (cd "$project" && npm ci --no-audit --no-fund --loglevel=error)
    fi
  fi
done

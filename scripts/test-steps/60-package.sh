#!/usr/bin/env bash
# Builds the shipped configuration (no automation), installs it with `cmake --install`, makes the
# Debian package with CPack, checks its metadata and contents, unpacks it into a throwaway root
# and starts the unpacked application once under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
build_dir=${CVN_PACKAGE_BUILD_DIR:-build/package}
work=$(mktemp -d /tmp/cvn-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

failures=0
check() { # check DESCRIPTION COMMAND...: runs the command, reports and counts a failure
  local what=$1
  shift
  if "$@"; then
    echo "ok   $what"
  else
    echo "FAIL $what"
    failures=$((failures + 1))
  fi
}

# dist/ was built by the earlier steps; build it here only when this step runs alone.
[[ -f dist/index.html ]] || (cd frontend && npx vite build --logLevel warn)
cmake -S native -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCVN_ALLOW_AUTOMATION=OFF -DCVN_DEV_SERVER=OFF -DCVN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target corvane cvn-invoke

# --- cmake --install: the layout the application expects -------------------------------------
stage=$work/stage
cmake --install "$build_dir" --prefix "$stage/usr" >/dev/null
for path in bin/corvane bin/cvn-invoke; do
  check "install: $path is executable" test -x "$stage/usr/$path"
done
check "install: resource directory share/cvn-desktop/resources/runtime" \
  test -d "$stage/usr/share/cvn-desktop/resources/runtime"
check "install: .gitkeep is not shipped" \
  test ! -e "$stage/usr/share/cvn-desktop/resources/runtime/.gitkeep"
tag=$(sed -n 's/.*platform_tag = "\(.*\)";/\1/p' "$build_dir/generated/build_config.hpp")
staged_runtime=$stage/usr/share/cvn-desktop/resources/runtime
if [[ -f "native/resources/runtime/$tag.zip" ]]; then
  check "install: the built runtime archive is shipped" \
    cmp "native/resources/runtime/$tag.zip" "$staged_runtime/$tag.zip"
  check "install: the runtime is not shipped twice (no unpacked copy beside the archive)" \
    test ! -e "$staged_runtime/$tag"
elif [[ -d "native/resources/runtime/$tag" ]]; then
  check "install: the built runtime directory is shipped" \
    diff -r "native/resources/runtime/$tag" "$staged_runtime/$tag"
fi
icon=$stage/usr/share/icons/hicolor/512x512/apps/com.corvane.desktop.png
check "install: 512x512 PNG icon" bash -c "file '$icon' | grep -q 'PNG image data, 512 x 512'"
entry=$stage/usr/share/applications/com.corvane.desktop.desktop
check "install: desktop entry is valid" desktop-file-validate "$entry"
metainfo=$stage/usr/share/metainfo/com.corvane.desktop.metainfo.xml
check "install: AppStream metainfo is valid" appstreamcli validate --no-net "$metainfo"
check "install: the metainfo launches the installed desktop entry" \
  grep -qF '<launchable type="desktop-id">com.corvane.desktop.desktop</launchable>' "$metainfo"
check "install: desktop entry runs corvane with the installed icon" \
  bash -c "grep -qx 'Exec=corvane' '$entry' && grep -qx 'Icon=com.corvane.desktop' '$entry' && grep -qx 'Name=Corvane' '$entry'"

# --- the Debian package ------------------------------------------------------------------------
rm -rf "$build_dir/packages"
(cd "$build_dir" && cpack -G DEB >/dev/null)
deb=$(ls "$build_dir"/packages/cvn-desktop_0.1.0_*.deb)
echo "package: $deb"
dpkg-deb -I "$deb" >"$work/info"
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
sed 's/^/  /' "$work/info"
field() { sed -n "s/^ $1: //p" "$work/info"; }
check "deb: Package cvn-desktop" test "$(field Package)" = cvn-desktop
check "deb: Version 0.1.0" test "$(field Version)" = 0.1.0
check "deb: Description" bash -c "sed -n 's/^ Description: //p' '$work/info' | grep -qx 'Corvane desktop client'"
check "deb: Maintainer" bash -c "test -n \"\$(sed -n 's/^ Maintainer: //p' '$work/info')\""
depends=$(field Depends)
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libsecret-1-0 libcurl4 libarchive13 libtomlplusplus3 libbrotli1 libglib2.0-0 libc6 libstdc++6; do
  check "deb: depends on $library" bash -c "tr ',|' '\n\n' <<<'$depends' | sed 's/^ *//; s/ .*//' | grep -qxF '$library'"
done
for path in ./usr/bin/corvane ./usr/bin/cvn-invoke ./usr/share/applications/com.corvane.desktop.desktop \
  ./usr/share/icons/hicolor/512x512/apps/com.corvane.desktop.png ./usr/share/cvn-desktop/resources/runtime/ \
  ./usr/share/metainfo/com.corvane.desktop.metainfo.xml; do
  check "deb: contains $path" grep -qx -- "$path" "$work/contents"
done
check "deb: depends on a CJK font (alternatives)" \
  bash -c "grep -qF 'fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei' <<<'$depends'"
# Every declared dependency is an installable package name of this Debian release.
check "deb: dependencies resolve (apt-get -s install)" \
  bash -c "apt-get install -s '$repo/$deb' >'$work/apt' 2>&1 || { cat '$work/apt'; false; }"

# --- unpack into a throwaway root and start the installed binary once -------------------------
root=$work/root
dpkg -x "$deb" "$root"
# Only a test build lets WebDriver drive the window; the shipped binary never asks WebKit for it.
check "unpacked: corvane does not allow automation" \
  bash -c "! nm -D '$root/usr/bin/corvane' | grep -q webkit_web_context_set_automation_allowed"
home=$work/home
mkdir -p "$home"/{.config,.cache,.local/share,runtime}
chmod 700 "$home/runtime"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
  XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home/runtime NO_AT_BRIDGE=1

# The unpacked programs find their resource directory where the package put it: the runtime
# bundle is taken from share/cvn-desktop/resources/runtime/ (a placeholder directory when the
# package ships only the archive or nothing), not from the source tree the program also knows.
runtime_status() { "$root/usr/bin/cvn-invoke" get_runtime_status; }
json_field() { node -e 'const v = JSON.parse(require("fs").readFileSync(0, "utf8"))[process.argv[1]]; console.log(v)' "$1"; }
installed_runtime=$root/usr/share/cvn-desktop/resources/runtime
if status=$(runtime_status); then
  [[ -e "$installed_runtime/$tag/manifest.json" ]] || { mkdir -p "$installed_runtime/$tag" && echo '{}' >"$installed_runtime/$tag/manifest.json"; }
  check "unpacked: the runtime bundle is found in share/cvn-desktop/resources/runtime/$tag" \
    test "$(runtime_status | json_field bundle_dir)" = "$installed_runtime/$tag"
else
  check "unpacked: cvn-invoke get_runtime_status answers" false
fi

export CVN_INSTALLED_APP=$root/usr/bin/corvane CVN_SHOT=$work/shot.png
CVN_WM_CLASS=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/com.corvane.desktop.desktop")
export CVN_WM_CLASS
check "unpacked: the application starts and shows its 560x860 window" \
  timeout 90 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    "$CVN_INSTALLED_APP" >"$HOME/app.log" 2>&1 &
    app=$!
    # The window appears, mapped, with the page drawn into it (many colours, not a blank frame).
    for _ in $(seq 1 120); do
      if ! kill -0 $app 2>/dev/null; then echo "corvane exited early:"; cat "$HOME/app.log"; exit 1; fi
      if xwininfo -name Corvane 2>/dev/null | grep -q "Map State: IsViewable"; then
        import -silent -window root "$CVN_SHOT" 2>/dev/null || true
        colours=$(convert "$CVN_SHOT" -format %k info: 2>/dev/null || echo 0)
        if ((colours > 40)); then
          xwininfo -name Corvane | grep -E "Width|Height|Map State" | sed "s/^ */  /"
          echo "  distinct colours on screen: $colours"
          problems=()
          xwininfo -name Corvane | grep -q "Width: 560" || problems+=("not 560 wide")
          xwininfo -name Corvane | grep -q "Height: 860" || problems+=("not 860 high")
          xprop -name Corvane WM_NORMAL_HINTS | grep -q "minimum size: 520 by 720" || problems+=("no 520x720 minimum")
          # Docks match the window to the desktop entry by its class.
          xprop -name Corvane WM_CLASS | grep -qF "\"$CVN_WM_CLASS\"" || problems+=("WM_CLASS is not $CVN_WM_CLASS")
          kill -0 $app || problems+=("the process is gone")
          kill $app; wait $app 2>/dev/null || true
          ((${#problems[@]} == 0)) || { echo "  window: ${problems[*]}"; exit 1; }
          exit 0
        fi
      fi
      sleep 0.5
    done
    echo "no mapped, drawn Corvane window within 60 s"; cat "$HOME/app.log"; kill $app; exit 1'

if ((failures)); then
  echo "package: $failures check(s) failed"
  exit 1
fi
echo "package: all checks passed"

#!/usr/bin/env bash
# libFuzzer runs over the config editor, the stored-session decoder and the bridge message
# parser (the sanitizer build of 25-sanitizers.sh), each for a bounded time from its committed
# seed corpus. A crash, a sanitizer report or a broken invariant fails the step; the input is
# kept as build/sanitize/fuzz/crash-* (or leak-*, timeout-*).
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=$(dirname "${CVN_BUILD_DIR:-build/test}")/sanitize
seconds=${CVN_FUZZ_SECONDS:-60}
source scripts/sanitize-build.sh

targets=(config_writer session_decoder bridge_message)
[[ -f dist/index.html ]] || (cd frontend && npx vite build --logLevel warn)
sanitize_build "$build_dir" -DCVN_ALLOW_AUTOMATION=ON -DCVN_BUILD_TESTS=ON -DCVN_BUILD_FUZZERS=ON \
  -- "${targets[@]/#/fuzz_}"

out="$build_dir/fuzz"
mkdir -p "$out"
for target in "${targets[@]}"; do
  # New inputs go to a scratch corpus; the committed seeds stay as they are.
  work="$out/$target-corpus"
  mkdir -p "$work"
  echo "fuzz: $target for ${seconds}s"
  if ! "$build_dir/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$out/$target-" "$work" "native/fuzz/corpus/$target" \
      >"$out/$target.log" 2>&1; then
    tail -n 60 "$out/$target.log"
    echo "fuzz: $target failed; the input is in $out/$target-*" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^#[0-9]+ +DONE' "$out/$target.log" || true
done

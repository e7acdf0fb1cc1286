#!/usr/bin/env bash
# Configures and builds the native side with Debian's clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (any report stops the program), with libFuzzer's coverage
# instrumentation so that the fuzz targets share the one build. Also exports the sanitizer
# options the runs use.
# Usage (sourced): source scripts/sanitize-build.sh; sanitize_build BUILD_DIR [cmake args...] -- [targets...]
sanitize_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$sanitize_root/native/tests/sanitizers/lsan.supp:print_suppressions=0"

sanitize_build() {
  local build_dir=${1:?build directory}
  shift
  local cmake_args=() targets=()
  while (($#)) && [[ "$1" != -- ]]; do cmake_args+=("$1"); shift; done
  (($#)) && shift
  targets=("$@")
  local flags="-O1 -gline-tables-only -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all"
  CC=clang CXX=clang++ cmake -S "$sanitize_root/native" -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" "${cmake_args[@]}" >/dev/null
  local target_args=()
  for target in "${targets[@]}"; do target_args+=(--target "$target"); done
  cmake --build "$build_dir" -j 2 "${target_args[@]}"
}

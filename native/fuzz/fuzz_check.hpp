#pragma once
// A broken invariant ends the fuzz run with the reason on standard error.
#include <cstdio>
#include <cstdlib>
#include <string_view>

inline void fuzz_check(bool held, std::string_view what, std::string_view detail = {}) {
  if (held) return;
  std::fprintf(stderr, "invariant broken: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

# The native side is built as one static library per layer, each linking only the layers below
# it (see ARCHITECTURE.md):
#
#   cvn_base      src/base       result type, text, JSON texts, file I/O, program lookup, constants,
#                                the TOML text editor
#   cvn_platform  src/platform   the machine interfaces; backends in platform/{posix,linux,macos}
#   cvn_runtime   src/runtime    the runtime manager
#   cvn_codex     src/codex      the Codex CLI integration
#   cvn_app       src/app        command table, bridge, session store, window; app/main: executables
#
# Each layer's public include root holds only that layer's folder (a link to src/<layer>), so
# `#include "runtime/..."` compiles in a layer only when it links cvn_runtime: an include in the
# wrong direction fails for want of the header.
set(CVN_LAYER_INCLUDE_ROOT "${CMAKE_BINARY_DIR}/layer-include")

# cvn_layer(NAME SOURCES... [LINKS targets...])
function(cvn_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "SOURCES;LINKS")
  set(root "${CVN_LAYER_INCLUDE_ROOT}/${name}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${root}/${name}" SYMBOLIC)
  add_library(cvn_${name} STATIC ${LAYER_SOURCES})
  target_include_directories(cvn_${name} PUBLIC "${root}")
  target_compile_options(cvn_${name} PRIVATE -Wall -Wextra)
  target_link_libraries(cvn_${name} PUBLIC ${LAYER_LINKS})
endfunction()

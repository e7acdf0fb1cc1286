# The layers are kept apart by the build: a layer that includes a header of a layer above it
# does not compile. Each probe is a one-line file built against one layer's library only; the
# test builds it and expects the compiler to miss exactly that header. The last probe includes
# every layer from the top one and must build, so the others fail for the right reason.
set(_probe_dir "${CMAKE_CURRENT_BINARY_DIR}/layer_probes")
set(_probes
  "base|platform/machine.hpp|fails"
  "platform|runtime/runtime_paths.hpp|fails"
  "runtime|codex/codex_home.hpp|fails"
  "codex|app/commands.hpp|fails"
  "app|base/result.hpp,platform/machine.hpp,runtime/runtime_paths.hpp,codex/codex_home.hpp,app/commands.hpp|builds")
foreach(_probe ${_probes})
  string(REPLACE "|" ";" _parts "${_probe}")
  string(REPLACE "," ";" _parts "${_parts}")
  list(GET _parts 0 _layer)
  list(GET _parts -1 _expect)
  list(REMOVE_AT _parts 0 -1)
  set(_text "")
  foreach(_header ${_parts})
    string(APPEND _text "#include \"${_header}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT "${_probe_dir}/${_layer}_probe.cpp" CONTENT "${_text}")
  add_library(layer_probe_${_layer} OBJECT EXCLUDE_FROM_ALL "${_probe_dir}/${_layer}_probe.cpp")
  target_link_libraries(layer_probe_${_layer} PRIVATE cvn_${_layer})
  add_test(NAME layer_${_layer}_${_expect}
    COMMAND ${CMAKE_COMMAND} --build "${CMAKE_BINARY_DIR}" --target layer_probe_${_layer})
  # Probes share the build tree, so they run one at a time.
  set_tests_properties(layer_${_layer}_${_expect} PROPERTIES TIMEOUT 120 RESOURCE_LOCK build_tree)
  if(_expect STREQUAL "fails")
    list(GET _parts 0 _header)
    string(REPLACE "." "\\." _escaped "${_header}")
    # GCC and clang (the sanitizer build) word the missing header differently.
    set_tests_properties(layer_${_layer}_${_expect} PROPERTIES PASS_REGULAR_EXPRESSION
                         "${_escaped}: No such file or directory;'${_escaped}' file not found")
  endif()
endforeach()

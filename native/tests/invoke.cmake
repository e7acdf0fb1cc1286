# cvn-invoke calls in separate processes against a real keyring (its script starts a private
# session bus and gnome-keyring).
if(TARGET cvn-invoke)
  add_test(NAME invoke_roundtrip
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/invoke_roundtrip.sh" "$<TARGET_FILE:cvn-invoke>"
            "${CVN_API_BASE}" "${CVN_RELEASE_CHANNEL}")
  set_tests_properties(invoke_roundtrip PROPERTIES TIMEOUT 150)
endif()

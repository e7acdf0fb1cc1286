# One instance per session bus: the second start hands over to the running window (Xvfb and a
# private bus, started by the script).
if(TARGET corvane AND CVN_ALLOW_AUTOMATION)
  add_test(NAME single_instance
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/single_instance.sh" "$<TARGET_FILE:corvane>"
            "${CMAKE_BINARY_DIR}/single_instance")
  set_tests_properties(single_instance PROPERTIES TIMEOUT 180 RESOURCE_LOCK display)
endif()

# The embedded page's table is generated from ../dist and linked only into the executables, so
# its test links it in here; the window smoke test needs a display (Xvfb), a session bus and a
# keyring daemon, which its script starts.
if(TARGET cvn_embedded_page AND TARGET embedded_assets_test)
  target_link_libraries(embedded_assets_test PRIVATE cvn_embedded_page)
endif()

if(TARGET corvane AND CVN_ALLOW_AUTOMATION)
  add_test(NAME window_smoke
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/window_smoke.sh" "$<TARGET_FILE:corvane>"
            "${CMAKE_BINARY_DIR}/window_smoke")
  set_tests_properties(window_smoke PROPERTIES TIMEOUT 180 RESOURCE_LOCK display)
endif()

# The folder picker driven from a worker thread, on a real (virtual) display.
add_executable(folder_picker_check display/folder_picker_check.cpp)
target_link_libraries(folder_picker_check PRIVATE cvn_test_support GTest::gtest_main)
add_test(NAME folder_picker
  COMMAND env NO_AT_BRIDGE=1 xvfb-run -a $<TARGET_FILE:folder_picker_check>)
set_tests_properties(folder_picker PROPERTIES TIMEOUT 120 RESOURCE_LOCK display)

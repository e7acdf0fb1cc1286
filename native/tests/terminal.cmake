# The Codex terminal with the real xterm, on a virtual display (skipped where xterm is missing).
find_program(CVN_XTERM xterm)
if(CVN_XTERM)
  add_executable(terminal_window_check display/terminal_window_check.cpp)
  target_link_libraries(terminal_window_check PRIVATE cvn_test_support GTest::gtest_main)
  add_test(NAME terminal_window COMMAND xvfb-run -a $<TARGET_FILE:terminal_window_check>)
  set_tests_properties(terminal_window PROPERTIES TIMEOUT 120 RESOURCE_LOCK display)
endif()

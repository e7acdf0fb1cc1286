# The Secret Service credential store against a real gnome-keyring daemon: each entry gets a fresh
# session bus, keyring and home from run-with-keyring.sh. (Run plainly, these tests skip, except
# the one that needs no keyring at all.)
set(CVN_KEYRING_WRAPPER ${CMAKE_CURRENT_SOURCE_DIR}/run-with-keyring.sh)
add_test(NAME secret_service_keyring
  COMMAND ${CVN_KEYRING_WRAPPER} $<TARGET_FILE:secret_service_keyring_test> --gtest_filter=SecretServiceKeyring.*)
add_test(NAME secret_service_keyring_locked
  COMMAND ${CVN_KEYRING_WRAPPER} $<TARGET_FILE:secret_service_keyring_test> --gtest_filter=SecretServiceLocked.*)
add_test(NAME secret_service_no_default_keyring
  COMMAND ${CVN_KEYRING_WRAPPER} --no-login-keyring $<TARGET_FILE:secret_service_keyring_test>
          --gtest_filter=SecretServiceWithoutDefaultKeyring.*)
# A filter that selects nothing, or tests that skip because the keyring did not come up, must
# not count as a pass.
set_tests_properties(secret_service_keyring secret_service_keyring_locked secret_service_no_default_keyring
  PROPERTIES TIMEOUT 120
             PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [1-9]"
             FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]|\\[  SKIPPED \\]")

# The player's journey in the real window: the built program driven through WebKitWebDriver
# against the loopback stand-ins of every outside service. The tests need an X display, a
# keyring (scripts/with-test-desktop.sh) and root, for the private mount namespace in which
# WebKit trusts the test CA.
set(e2e_tests_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(journey_test ${e2e_tests_dir}/journey_test.cpp ${e2e_tests_dir}/journey_world.cpp
  ${e2e_tests_dir}/webdriver.cpp ${e2e_tests_dir}/webkit_trust.cpp)
target_link_libraries(journey_test PRIVATE vantora_test_support vantora_provision_fixtures
  vantora_launch_fixtures vantora_apps_fixtures GTest::gtest fmt::fmt nlohmann_json::nlohmann_json)
target_compile_definitions(journey_test PRIVATE VANTORA_LAUNCHER_EXE="$<TARGET_FILE:vantora-launcher>")
add_dependencies(journey_test vantora-launcher)
# One program window at a time on the test display: the steps read the page while stand-ins
# hold its requests.
gtest_discover_tests(journey_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 RESOURCE_LOCK ${vantora_display_lock} LABELS e2e)

# Page behaviour: the real page files in headless Debian chromium, driven by playwright-core
# under node's test runner, with a stand-in for the window framework's script object.
add_test(NAME page_tests COMMAND ${CMAKE_CURRENT_LIST_DIR}/run.sh)
set_tests_properties(page_tests PROPERTIES TIMEOUT 900 LABELS page)

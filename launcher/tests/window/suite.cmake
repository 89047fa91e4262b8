# Window tests: the framework in real windows (they need an X display) and the shell
# configuration.
set(window_tests_dir ${CMAKE_CURRENT_LIST_DIR})
vitrail_embed_page(window_test_page_source
  ROOT ${window_tests_dir}/page
  HEADER window_test_page.hpp
  FUNCTION vantora::testing::test_page_files
  FILES index.html agent.js about.html docs/index.html)

add_library(vantora_window_test_support STATIC ${window_tests_dir}/window_harness.cpp
  ${window_tests_dir}/window_fixture.cpp ${window_test_page_source})
target_include_directories(vantora_window_test_support PUBLIC ${window_tests_dir})
target_link_libraries(vantora_window_test_support PUBLIC vantora_window_shell vantora_test_support
  nlohmann_json::nlohmann_json)

# Windows on the one test display are read back from the screen, so two that overlap would see
# each other: the tests that show windows take the display one at a time.
foreach(name window_config_test window_bridge_test window_mode_test window_pointer_test)
  if(name STREQUAL window_config_test)
    set(vantora_test_properties "")
  else()
    set(vantora_test_properties RESOURCE_LOCK ${vantora_display_lock})
  endif()
  vantora_add_test_file(${window_tests_dir}/${name}.cpp)
  target_link_libraries(${name} PRIVATE vantora_window_test_support fmt::fmt)
  target_compile_definitions(${name} PRIVATE
    TEST_PAGE_DIR="${window_tests_dir}/page"
    LAUNCHER_PAGE_DIR="${PROJECT_SOURCE_DIR}/src"
    LAUNCHER_ICONS_DIR="${PROJECT_SOURCE_DIR}/launcher/icons")
endforeach()
unset(vantora_test_properties)

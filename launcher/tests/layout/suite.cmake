# The build's dependency rules between the source folders. Each case compiles one include from a
# library: a header of a folder that the library may use must compile, any other must fail
# because the header is not found.
set(layout_cases
  "vantora_core|provision/install.hpp|refused"
  "vantora_core|auth/auth.hpp|refused"
  "vantora_core|launch/play.hpp|refused"
  "vantora_core|apps/appsync.hpp|refused"
  "vantora_core|entry/command_table.hpp|refused"
  "vantora_core|window/app.hpp|refused"
  "vantora_core|window_shell/window_shell.hpp|refused"
  "vantora_core|gtk/gtk.h|refused"
  "vantora_core|platform/error.hpp|allowed"
  "vantora_provision|core/progress.hpp|allowed"
  "vantora_provision|launch/launch.hpp|refused"
  "vantora_provision|auth/auth.hpp|refused"
  "vantora_provision|apps/app_records.hpp|refused"
  "vantora_auth|core/app_state.hpp|allowed"
  "vantora_auth|provision/install.hpp|refused"
  "vantora_auth|launch/play.hpp|refused"
  "vantora_launch|provision/install.hpp|allowed"
  "vantora_launch|apps/appsync.hpp|refused"
  "vantora_launch|auth/auth.hpp|refused"
  "vantora_apps|launch/exit_watcher.hpp|allowed"
  "vantora_apps|auth/auth.hpp|refused"
  "vantora_apps|entry/command_table.hpp|refused"
  "vantora_entry|apps/appsync.hpp|allowed"
  "vantora_entry|auth/auth.hpp|allowed"
  "vantora_entry|window/app.hpp|refused"
  "vantora_entry|window_shell/run_window.hpp|refused"
  "vantora_entry|gtk/gtk.h|refused"
  "vantora_entry|webkit2/webkit2.h|refused"
  "vantora_window|gtk/gtk.h|allowed"
  "vantora_window|core/shell.hpp|refused"
  "vantora_window|platform/error.hpp|refused"
  "vantora_window|provision/install.hpp|refused"
  "vantora_window_shell|core/commands.hpp|allowed"
  "vantora_window_shell|provision/install.hpp|refused"
  "vantora_window_shell|entry/command_table.hpp|refused")

set(layout_probes "")
set(index 0)
foreach(case ${layout_cases})
  string(REPLACE "|" ";" fields ${case})
  list(GET fields 0 library)
  list(GET fields 1 header)
  list(GET fields 2 outcome)
  set(probe layout_probe_${index})
  set(probe_source ${CMAKE_CURRENT_BINARY_DIR}/layout/${probe}.cpp)
  file(WRITE ${probe_source}.in "#include <${header}>\n")
  configure_file(${probe_source}.in ${probe_source} COPYONLY)
  add_library(${probe} OBJECT EXCLUDE_FROM_ALL ${probe_source})
  target_link_libraries(${probe} PRIVATE ${library})
  list(APPEND layout_probes "${probe}|${library}|${header}|${outcome}")
  math(EXPR index "${index} + 1")
endforeach()

string(REPLACE ";" "," layout_probes_arg "${layout_probes}")
add_test(NAME layout.dependency_rules
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPROBES=${layout_probes_arg}
          -P ${CMAKE_CURRENT_LIST_DIR}/check_probes.cmake)
# The probes are built in the one build folder: one build at a time.
set_tests_properties(layout.dependency_rules PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)

# The configure's refusal of a libcurl whose TLS library is not OpenSSL, against the system's
# libcurl and stand-ins built by the test.
string(REPLACE ";" "," curl_include_dirs_arg "${CURL_INCLUDE_DIRS}")
add_test(NAME layout.curl_tls
  COMMAND ${CMAKE_COMMAND} -DC_COMPILER=${CMAKE_C_COMPILER} -DAR=${CMAKE_AR}
          -DGENERATOR=${CMAKE_GENERATOR} -DCURL_INCLUDE_DIRS=${curl_include_dirs_arg}
          -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/curl_tls
          -P ${CMAKE_CURRENT_LIST_DIR}/check_curl_tls.cmake)
set_tests_properties(layout.curl_tls PROPERTIES TIMEOUT 120)

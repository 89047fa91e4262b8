# The process entry as a whole: exit statuses and standard error of the built program.
foreach(mode window selftest)
  add_test(NAME entry.bad_endpoints_stop_the_${mode}_mode
    COMMAND ${CMAKE_COMMAND} -DLAUNCHER=$<TARGET_FILE:vantora-launcher> -DMODE=${mode}
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/entry-${mode}
            -P ${CMAKE_CURRENT_LIST_DIR}/bad_endpoints.cmake)
  set_tests_properties(entry.bad_endpoints_stop_the_${mode}_mode PROPERTIES TIMEOUT 60)
endforeach()

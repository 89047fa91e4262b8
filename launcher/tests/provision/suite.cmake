# Mirrors of the game's outside services for the provisioning tests and the end-to-end self-test.
add_library(vantora_provision_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/mirror.cpp)
target_link_libraries(vantora_provision_fixtures PUBLIC vantora_test_support)
target_compile_definitions(vantora_provision_fixtures
  PRIVATE VANTORA_REAL_METADATA_DIR="${CMAKE_CURRENT_LIST_DIR}/real-metadata")

foreach(test_target servers_test servers_dat_test pack_test install_test library_rules_test modsync_test selftest_test)
  if(TARGET ${test_target})
    target_link_libraries(${test_target} PRIVATE vantora_provision_fixtures)
  endif()
endforeach()

# The self-test is checked on the built program itself.
if(TARGET selftest_test)
  target_compile_definitions(selftest_test PRIVATE VANTORA_LAUNCHER_EXE="$<TARGET_FILE:vantora-launcher>")
  add_dependencies(selftest_test vantora-launcher)
endif()

# A launcher's Java step alone, started twice at once by the Java tests.
add_executable(java_install_racer ${CMAKE_CURRENT_LIST_DIR}/java_install_racer.cpp)
target_link_libraries(java_install_racer PRIVATE vantora_provision)
if(TARGET java_test)
  target_compile_definitions(java_test PRIVATE VANTORA_JAVA_RACER="$<TARGET_FILE:java_install_racer>")
  add_dependencies(java_test java_install_racer)
endif()

# Archives and stand-in executables for the companion application tests.
add_library(vantora_apps_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/packing.cpp)
target_link_libraries(vantora_apps_fixtures PUBLIC vantora_test_support PRIVATE PkgConfig::ARCHIVE)

foreach(test_target app_records_test appsync_test)
  if(TARGET ${test_target})
    target_link_libraries(${test_target} PRIVATE vantora_apps_fixtures)
  endif()
endforeach()

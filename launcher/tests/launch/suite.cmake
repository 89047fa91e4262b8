# Archive builders and stand-ins for the Java, launch, pipeline and play tests.
add_library(vantora_launch_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/archive_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/java_stand_in.cpp ${CMAKE_CURRENT_LIST_DIR}/play_world.cpp
  ${CMAKE_CURRENT_LIST_DIR}/java_download.cpp)
target_link_libraries(vantora_launch_fixtures PUBLIC vantora_test_support vantora_provision_fixtures PkgConfig::ARCHIVE)

foreach(test_target archive_test java_test launch_test pipeline_test play_test)
  if(TARGET ${test_target})
    target_link_libraries(${test_target} PRIVATE vantora_launch_fixtures)
  endif()
endforeach()

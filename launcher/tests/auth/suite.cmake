# The real sign-in window: it needs an X display and a keyring, as scripts/with-test-desktop.sh
# gives.
set(auth_tests_dir ${CMAKE_CURRENT_LIST_DIR})

vitrail_embed_page(login_window_page_source
  ROOT ${auth_tests_dir}/page
  HEADER auth/login_window_page.hpp
  FUNCTION vantora::testing::login_window_page_files
  FILES index.html)
set(vantora_test_properties RESOURCE_LOCK ${vantora_display_lock})
vantora_add_test_file(${auth_tests_dir}/login_window_test.cpp ${login_window_page_source})
unset(vantora_test_properties)
target_link_libraries(login_window_test PRIVATE vantora_window_test_support)

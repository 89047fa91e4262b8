# Refuses a libcurl whose TLS library is not OpenSSL. The HTTP client checks a kept TLS connection
# for bytes left inside OpenSSL (CURLINFO_TLS_SSL_PTR, SSL_has_pending) before it carries another
# request; with any other TLS library it has nothing to check and drops every connection.
#
# vantora_require_openssl_curl(<curl target>)
# builds and runs a program linked against <curl target> that prints the TLS library libcurl
# reports, and stops the configure unless that begins with "OpenSSL/". When cross-compiling, the
# program runs through CMAKE_CROSSCOMPILING_EMULATOR.
set(VANTORA_CURL_TLS_PROBE ${CMAKE_CURRENT_LIST_DIR}/curl_tls_library.c)

function(vantora_require_openssl_curl curl_target)
  set(install_hint "Install libcurl built with OpenSSL (Debian: libcurl4-openssl-dev).")
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR
      "Cannot check which TLS library libcurl uses: cross-compiling, the check's program cannot "
      "run here. Set CMAKE_CROSSCOMPILING_EMULATOR to a command that runs the target's programs, "
      "such as qemu-aarch64.")
  endif()
  try_run(run_status built SOURCES ${VANTORA_CURL_TLS_PROBE} NO_CACHE
    LINK_LIBRARIES ${curl_target}
    COMPILE_OUTPUT_VARIABLE build_output
    RUN_OUTPUT_STDOUT_VARIABLE tls_library
    RUN_OUTPUT_STDERR_VARIABLE run_errors)
  if(NOT built)
    message(FATAL_ERROR
      "Cannot check which TLS library libcurl uses: a program linked against ${curl_target} "
      "does not build:\n${build_output}")
  endif()
  if(NOT run_status STREQUAL "0")
    message(FATAL_ERROR
      "Cannot check which TLS library libcurl uses: a program linked against ${curl_target} "
      "built, but its run failed (${run_status}).\n${run_errors}")
  endif()
  if(tls_library STREQUAL "")
    message(FATAL_ERROR
      "libcurl has no TLS library; the HTTP client needs libcurl built with OpenSSL. "
      "${install_hint}")
  endif()
  if(NOT tls_library MATCHES "^OpenSSL/")
    message(FATAL_ERROR
      "libcurl uses ${tls_library} for TLS; the HTTP client needs libcurl built with OpenSSL: "
      "it checks a kept TLS connection through OpenSSL before reusing it, and without that "
      "opens a new connection for every request. ${install_hint}")
  endif()
  message(STATUS "libcurl's TLS library: ${tls_library}")
endfunction()

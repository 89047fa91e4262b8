# Configures the probe project of curl_tls/ once per case and checks that the configure succeeds
# or is refused with the expected message. Stand-in libcurls are built here, since a libcurl of
# another TLS flavour cannot be installed beside the OpenSSL one.
# -DC_COMPILER=<cc> -DAR=<ar> -DGENERATOR=<generator> -DCURL_INCLUDE_DIRS=<folder,...>
# -DWORK_DIR=<scratch folder>
cmake_policy(VERSION 3.25)
find_program(ENV_TOOL env REQUIRED)
find_program(FALSE_TOOL false REQUIRED)
set(cross -DCMAKE_SYSTEM_NAME=Linux)

# name | libcurl: "system", "empty" (an archive without curl), or the TLS library a stand-in
# reports (a C expression) | configure options, comma-separated | outcome | what the output shows
set(cases
  "OpenSSL build|system||configured|libcurl's TLS library: OpenSSL/"
  "GnuTLS build|\"GnuTLS/3.7.9\"||refused|libcurl uses GnuTLS/3.7.9 for TLS.* Install libcurl built with OpenSSL \\(Debian: libcurl4-openssl-dev\\)"
  "several TLS libraries, GnuTLS in use|\"(OpenSSL/3.0.19) GnuTLS/3.7.9\"||refused|libcurl uses \\(OpenSSL/3.0.19\\) GnuTLS/3.7.9 for TLS"
  "build without TLS|NULL||refused|libcurl has no TLS library.* Install libcurl built with OpenSSL \\(Debian: libcurl4-openssl-dev\\)"
  "library without curl|empty||refused|a program linked against curl_under_test does not build:.*curl_version_info"
  "cross build, no emulator|system|${cross}|refused|cross-compiling.* Set CMAKE_CROSSCOMPILING_EMULATOR"
  "cross build, emulator fails|system|${cross},-DCMAKE_CROSSCOMPILING_EMULATOR=${FALSE_TOOL}|refused|built, but its run failed \\(1\\)"
  "cross build, emulator runs|system|${cross},-DCMAKE_CROSSCOMPILING_EMULATOR=${ENV_TOOL}|configured|libcurl's TLS library: OpenSSL/")

string(REPLACE "," ";" include_dirs "${CURL_INCLUDE_DIRS}")
list(TRANSFORM include_dirs PREPEND "-I" OUTPUT_VARIABLE include_flags)
set(probe_source ${CMAKE_CURRENT_LIST_DIR}/curl_tls)
set(failures "")
set(index 0)
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 library)
  list(GET fields 2 options)
  list(GET fields 3 outcome)
  list(GET fields 4 expected)
  string(REPLACE "," ";" options "${options}")
  set(folder ${WORK_DIR}/case-${index})
  math(EXPR index "${index} + 1")
  file(REMOVE_RECURSE ${folder})
  file(MAKE_DIRECTORY ${folder})

  if(NOT library STREQUAL "system")
    set(archive ${folder}/libcurl-stand-in.a)
    set(objects "")
    if(NOT library STREQUAL "empty")
      execute_process(COMMAND ${C_COMPILER} -c ${probe_source}/stand_in.c "-DSTAND_IN_TLS=${library}"
                              ${include_flags} -o ${folder}/stand_in.o
        RESULT_VARIABLE status ERROR_VARIABLE output)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "cannot build the stand-in libcurl for \"${name}\":\n${output}")
      endif()
      set(objects ${folder}/stand_in.o)
    endif()
    execute_process(COMMAND ${AR} rcs ${archive} ${objects} COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND options -DSTAND_IN=${archive} -DSTAND_IN_INCLUDE_DIRS=${CURL_INCLUDE_DIRS})
  endif()

  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${probe_source} -B ${folder}/build -G ${GENERATOR}
            -DCMAKE_C_COMPILER=${C_COMPILER} ${options}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CMake wraps the lines of its messages.
  string(REGEX REPLACE "[ \t\r\n]+" " " flat_output "${output}")
  if(outcome STREQUAL "configured" AND NOT status EQUAL 0)
    string(APPEND failures "${name}: the configure failed:\n${output}\n")
  elseif(outcome STREQUAL "refused" AND status EQUAL 0)
    string(APPEND failures "${name}: the configure succeeded:\n${output}\n")
  elseif(NOT flat_output MATCHES "${expected}")
    string(APPEND failures "${name}: the output does not show \"${expected}\":\n${output}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()

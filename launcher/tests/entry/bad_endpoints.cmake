# Runs the launcher with an endpoints override naming an unknown key: it must stop at once with
# status 2 and one line on standard error, before any window or self-test work.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/data)
file(WRITE ${WORK_DIR}/endpoints.json [=[{"not_a_service": "https://127.0.0.1:1"}]=])

set(args)
if(MODE STREQUAL "selftest")
  set(args --selftest)
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env
          VANTORA_ENDPOINTS=${WORK_DIR}/endpoints.json
          XDG_DATA_HOME=${WORK_DIR}/data HOME=${WORK_DIR} DISPLAY= WAYLAND_DISPLAY=
          ${LAUNCHER} ${args}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 30)

if(NOT status EQUAL 2)
  message(FATAL_ERROR "expected exit status 2, got '${status}' (stderr: ${err})")
endif()
if(NOT err MATCHES "^VANTORA_ENDPOINTS: [^\n]*not_a_service[^\n]*\n$")
  message(FATAL_ERROR "expected one line naming the bad key on stderr, got: '${err}'")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "expected nothing on stdout, got: '${out}'")
endif()
file(GLOB written ${WORK_DIR}/data/*)
if(written)
  message(FATAL_ERROR "nothing may be written to the data folder, found: ${written}")
endif()

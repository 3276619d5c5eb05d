# cmake -DTESTS_JSON=FILE -DSOURCE_DIR=DIR -DBUILD_DIR=DIR -P check-test-emulator.cmake
#
# FILE is `ctest --show-only=json-v1` of a cross build. Fails unless every
# test command ctest holds starts with qemu-aarch64: a test program of the
# board's machine, or a launcher of the project's that would run one, must
# never be handed to the build host's kernel, which runs it only where
# binfmt_misc was set up for it. Commands of the host's own programs (the
# packaging checks, run by bash) are the host's, and placeholders of test
# programs that were not built (NAME_NOT_BUILT) are left out.
file(READ "${TESTS_JSON}" json)
string(JSON count LENGTH "${json}" tests)
set(bad "")
set(checked 0)
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${json}" tests ${i} name)
    if(name MATCHES "_NOT_BUILT$")
      continue()
    endif()
    string(JSON first ERROR_VARIABLE no_command GET "${json}" tests ${i} command 0)
    get_filename_component(program "${first}" NAME)
    string(FIND "${first}" "${SOURCE_DIR}/" in_source)
    string(FIND "${first}" "${BUILD_DIR}/" in_build)
    if(NOT no_command AND NOT program STREQUAL "qemu-aarch64" AND in_source EQUAL -1 AND in_build EQUAL -1)
      continue()  # a program of the host
    endif()
    if(no_command OR NOT program STREQUAL "qemu-aarch64")
      string(APPEND bad "  ${name}: ${first}\n")
    endif()
    math(EXPR checked "${checked} + 1")
  endforeach()
endif()
if(checked EQUAL 0)
  message(FATAL_ERROR "no test command to check in ${TESTS_JSON}")
endif()
if(NOT bad STREQUAL "")
  message(FATAL_ERROR "test commands that do not start with qemu-aarch64:\n${bad}")
endif()
message(STATUS "all ${checked} test commands start with qemu-aarch64")

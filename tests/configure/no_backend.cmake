# SPDX-License-Identifier: MIT
# Configures the sources for a system that has no desktop backend (macOS) and
# expects CMake to stop at once with a message that says so.
#
# cmake -DSOURCE_DIR=<sources> -DWORK_DIR=<scratch> -P no_backend.cmake

file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" -DCMAKE_SYSTEM_NAME=Darwin -DBUILD_TESTING=OFF
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "configuring for Darwin succeeded:\n${output}")
endif()
string(FIND "${output}" "Huesnap has no desktop backend for Darwin" at)
if(at EQUAL -1)
    message(FATAL_ERROR "no clear message about the missing backend:\n${output}")
endif()
# It stops before looking for Qt or xcb: a missing backend is the first thing said.
foreach(later "Could not find a package" "Checking for module")
    string(FIND "${output}" "${later}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "configuring went on past the missing backend:\n${output}")
    endif()
endforeach()
message(STATUS "stopped with: Huesnap has no desktop backend for Darwin")

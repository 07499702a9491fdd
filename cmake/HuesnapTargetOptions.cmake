# SPDX-License-Identifier: MIT
# The warnings and the sanitizers, the same for every target of the program,
# its tests and its benchmarks.
include_guard(GLOBAL)

# AddressSanitizer and UndefinedBehaviorSanitizer for the program and
# everything that links its logic (the tests).
option(HUESNAP_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# huesnap_target_options(<target> [NO_SANITIZE]): <target> compiled with
# every warning and, with HUESNAP_SANITIZE, with the sanitizers, which then
# also go to whatever links it. NO_SANITIZE keeps them out of a target that
# runs beside the program rather than as part of it.
function(huesnap_target_options target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "NO_SANITIZE" "" "")
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra)
    endif()
    if(HUESNAP_SANITIZE AND NOT arg_NO_SANITIZE)
        target_compile_options(${target} PUBLIC -fsanitize=address,undefined -fno-omit-frame-pointer)
        target_link_options(${target} PUBLIC -fsanitize=address,undefined)
    endif()
endfunction()

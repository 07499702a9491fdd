# SPDX-License-Identifier: MIT
# Small C clients of one Wayland protocol each, which drive a headless
# compositor's seat for the tests and the benchmarks.
include(${CMAKE_CURRENT_LIST_DIR}/HuesnapTargetOptions.cmake)
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT IMPORTED_TARGET wayland-client)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)

# huesnap_add_wayland_client(<name> <protocol xml> [<source>]): the program
# <name> from <source> (<name>.c beside the calling CMakeLists.txt if not
# given) with the protocol's client code, which it includes as
# <protocol name>-client.h.
function(huesnap_add_wayland_client name protocol)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/${name}.c)
    if(ARGC GREATER 2)
        set(source ${ARGV2})
    endif()
    get_filename_component(stem ${protocol} NAME_WE)
    add_custom_command(
        OUTPUT ${stem}-client.h ${stem}-protocol.c
        COMMAND ${WAYLAND_SCANNER} client-header ${protocol} ${stem}-client.h
        COMMAND ${WAYLAND_SCANNER} private-code ${protocol} ${stem}-protocol.c
        DEPENDS ${protocol})
    add_executable(${name} ${source}
        ${CMAKE_CURRENT_BINARY_DIR}/${stem}-client.h
        ${CMAKE_CURRENT_BINARY_DIR}/${stem}-protocol.c)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
    target_link_libraries(${name} PRIVATE PkgConfig::WAYLAND_CLIENT)
    huesnap_target_options(${name} NO_SANITIZE)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
endfunction()

# SPDX-License-Identifier: MIT
# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix thread
# model, which std::thread and Qt need). Used for Qt itself and for Huesnap.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HUESNAP_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HUESNAP_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HUESNAP_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${HUESNAP_MINGW_TRIPLET}-windres)

# Libraries and headers come from the mingw-w64 sysroot and the prefixes the
# caller adds (a Qt for Windows); programs run during the build are the host's.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${HUESNAP_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

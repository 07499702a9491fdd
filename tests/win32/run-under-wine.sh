#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Win32 desktop services test with mingw-w64 and runs it under Wine
# on the X server in DISPLAY.
# Usage: run-under-wine.sh <source root> <work folder>
# Exit status: the number of failed checks, or 77 when mingw-w64 or Wine is
# not installed.
set -eu

source_root=$1
work=$2
compiler=x86_64-w64-mingw32-g++-posix
wine_time_limit=300

if ! command -v "$compiler" >/dev/null || ! command -v wine >/dev/null; then
    echo "mingw-w64 (posix threads) or Wine is not installed"
    exit 77
fi

mkdir -p "$work"
# -posix: std::thread needs the posix thread model. -static: Wine would not
# find the compiler's runtime DLLs.
"$compiler" -static -std=c++17 -O1 -Wall -Wextra -Werror \
    -I"$source_root/platform" \
    "$source_root/tests/win32/tst_win32_desktop.cpp" \
    "$source_root/platform/win32/desktopservices_win32.cpp" \
    -o "$work/tst_win32_desktop.exe" -luser32 -lgdi32

# A prefix of the build's own; creating it takes a while the first time.
export WINEPREFIX="$work/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Wine's helper processes inherit the descriptors of the program they start
# with and outlive it; files instead of this script's output keep the test
# runner from waiting for them. A crashed Wine server leaves the program
# hanging: the time limit turns that into a failure.
status=0
timeout "$wine_time_limit" wine "$work/tst_win32_desktop.exe" >"$work/output.txt" 2>"$work/wine.log" </dev/null \
    || status=$?
cat "$work/output.txt"
if [ "$status" -ne 0 ]; then
    echo "exit status $status; Wine's own messages:"
    cat "$work/wine.log"
fi
wineserver -k 2>/dev/null || true
exit "$status"

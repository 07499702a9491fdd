#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run-on-own-x.sh <command...>: runs the command on a virtual X server of its
# own, with a private runtime folder, and stops the server afterwards. Every
# X11 test gets its own pointer, keyboard and clipboard this way, so that ctest
# can run several at once.
set -uo pipefail
source "$(dirname "$0")/../scripts/lib/common.sh"

start_virtual_x_server 2>/dev/null || { log "run-on-own-x: Xvfb did not start"; exit 1; }
"$@"

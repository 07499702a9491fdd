#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# with-private-session.sh <command...>: runs the command on a session bus of
# its own, with a home and runtime folder of its own, so that the desktop
# services the bus starts (the portal's document store, say) touch nothing
# of the user's or of another test's.
set -uo pipefail

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 0700 "$scratch/runtime"
export HOME=$scratch XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch/runtime
unset DBUS_SESSION_BUS_ADDRESS
exec dbus-run-session -- "$@"

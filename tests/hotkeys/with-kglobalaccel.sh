#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# with-kglobalaccel.sh <command...>: runs the command on a session bus of its
# own where KDE's global shortcut service (kglobalaccel5) runs on the current
# X display and grabs its keys there. Exits 77, which ctest takes as
# "skipped", where kglobalaccel5 is not installed.
set -uo pipefail

service=$(command -v kglobalaccel5 || echo /usr/bin/kglobalaccel5)
if [[ ! -x $service ]]; then
    echo "SKIP: kglobalaccel5 is not installed (Debian package libkf5globalaccel-bin)" >&2
    exit 77
fi
# The service keeps its shortcuts in the home's settings: a fresh one each run.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch XDG_CONFIG_HOME=$scratch/config
unset DBUS_SESSION_BUS_ADDRESS

exec dbus-run-session -- bash -c '
    QT_QPA_PLATFORM=xcb "$0" >"$HOME/kglobalaccel.log" 2>&1 &
    service_pid=$!
    deadline=$((SECONDS + 20))
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.kde.kglobalaccel 2>/dev/null | grep -q "boolean true"; do
        if ((SECONDS >= deadline)) || ! kill -0 $service_pid 2>/dev/null; then
            echo "kglobalaccel5 did not start:" >&2
            cat "$HOME/kglobalaccel.log" >&2
            exit 1
        fi
        sleep 0.05
    done
    "$@"
    status=$?
    kill $service_pid
    wait $service_pid 2>/dev/null
    exit $status
' "$service" "$@"

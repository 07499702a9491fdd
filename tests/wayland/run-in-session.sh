#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run-in-session.sh <gnome|sway|kde> [--monitors=WxH[@SCALE],WxH...] <command...>:
# starts a headless Wayland session of that kind (GNOME with one monitor per
# size), runs the command in it (as the session's user when
# run as root) and stops the session again. Exits 77, which ctest takes as
# "skipped", when no session can be started here.
set -uo pipefail
source "$(dirname "$0")/../../scripts/lib/wayland-session.sh"

kind=$1
shift
monitors=1280x800
if [[ ${1:-} == --monitors=* ]]; then
    monitors=${1#--monitors=}
    shift
fi
trap wayland_session_stop EXIT
if ((EUID == 0)) && _wayland_ensure_user && ! wayland_session_run test -x "$1"; then
    echo "SKIP: the session's user $wayland_session_user cannot run $1 (a folder on its way is" \
        "closed to other users)" >&2
    exit 77
fi
if ! wayland_session_start "$kind" "$monitors"; then
    echo "SKIP: no headless $kind session could be started here" >&2
    exit 77
fi
# The test's scratch files go into the session, where its user may write.
export TMPDIR="$wayland_session_dir"
wayland_session_run "$@"
status=$?
if ((status != 0)); then
    for log in "$wayland_session_dir"/logs/*.log; do
        printf '\n--- %s (last lines) ---\n' "${log##*/}" >&2
        tail -n 15 "$log" >&2
    done
fi
exit $status

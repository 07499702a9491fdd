# SPDX-License-Identifier: MIT
#
# KDE's KWin on its virtual backend (kwin_wayland --virtual), for
# scripts/lib/wayland-session.sh, which sources this file. KWin hosts KDE's
# global shortcut service (org.kde.kglobalaccel) itself; the portal back end
# is xdg-desktop-portal-kde. The functions are those that wayland-session.sh
# asks of every desktop.

_wayland_kde_installed() {
    # Debian keeps KDE's back end in the architecture's libexec.
    local kde_portal
    kde_portal=$(compgen -G '/usr/lib/*/libexec/xdg-desktop-portal-kde' | head -n 1)
    _wayland_missing_programs kwin_wayland "${_wayland_session_programs[@]}" \
        "$_wayland_portal_dir/xdg-desktop-portal" "${kde_portal:-xdg-desktop-portal-kde}" \
        && return 1
    return 0
}

_wayland_kde_environment() { export XDG_CURRENT_DESKTOP=KDE; }

# _wayland_kwin_binary: the kwin_wayland to start. Debian gives it the file
# capability CAP_SYS_RESOURCE, and where the bounding set lacks it (in a
# container) the kernel refuses to run it at all: a copy in the session's
# directory, which carries no capability, runs the same.
_wayland_kwin_binary() {
    local kwin
    kwin=$(command -v kwin_wayland)
    if ! wayland_session_run "$kwin" --version >/dev/null 2>&1; then
        cp "$kwin" "$wayland_session_dir/kwin_wayland"
        ((EUID == 0)) && chown "$wayland_session_user:" "$wayland_session_dir/kwin_wayland"
        kwin=$wayland_session_dir/kwin_wayland
        if ! wayland_session_run "$kwin" --version >/dev/null 2>&1; then
            _wayland_log "kwin_wayland does not run here:"
            wayland_session_run "$kwin" --version 2>&1 | tail -n 5 >&2
            return 1
        fi
    fi
    printf '%s\n' "$kwin"
}

_wayland_kde_start() {
    local width=$2 height=$3 kwin
    kwin=$(_wayland_kwin_binary) || return 1
    # The lock screen would need kscreenlocker, which no test needs.
    KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 \
        _wayland_spawn compositor "$kwin" --virtual --width "$width" --height "$height" \
        --no-lockscreen --no-kactivities
}

# KWin's shortcut service comes up a moment after its socket; a client
# started before it would find no hotkeys.
_wayland_kde_settle() {
    _wayland_wait_for 10 _wayland_bus_has org.kde.kglobalaccel && return 0
    _wayland_log "KWin did not offer KDE's global shortcut service (see logs/compositor.log)"
    return 1
}

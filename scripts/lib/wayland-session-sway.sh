# SPDX-License-Identifier: MIT
#
# sway on wlroots' headless backend with the pixman renderer, for
# scripts/lib/wayland-session.sh, which sources this file; its portal back end
# is xdg-desktop-portal-wlr, whose colour pick runs slurp and grim. The
# functions are those that wayland-session.sh asks of every desktop.

_wayland_sway_installed() {
    _wayland_missing_programs sway swaymsg "${_wayland_session_programs[@]}" slurp grim \
        "$_wayland_portal_dir/xdg-desktop-portal" "$_wayland_portal_dir/xdg-desktop-portal-wlr" \
        && return 1
    return 0
}

_wayland_sway_environment() { export XDG_CURRENT_DESKTOP=sway; }

_wayland_sway_start() {
    local width=$2 height=$3
    cat >"$wayland_session_dir/sway.conf" <<CONF
output HEADLESS-1 resolution ${width}x${height} position 0 0 bg #000000 solid_color
xwayland disable
default_border none
focus_follows_mouse no
CONF
    ((EUID == 0)) && chown "$wayland_session_user:" "$wayland_session_dir/sway.conf"
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        _wayland_spawn compositor sway --config "$wayland_session_dir/sway.conf"
}

# Exports SWAYSOCK, the IPC socket that swaymsg takes.
_wayland_sway_settle() {
    local socket
    _wayland_wait_for 10 compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" >/dev/null
    for socket in "$XDG_RUNTIME_DIR"/sway-ipc.*.sock; do export SWAYSOCK=$socket; done
}

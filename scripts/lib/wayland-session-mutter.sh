# SPDX-License-Identifier: MIT
#
# GNOME's compositor on its own (mutter --headless), with one virtual monitor
# per size, for scripts/lib/wayland-session.sh, which sources this file. The
# GNOME Shell (wayland-session-gnome-shell.sh) runs mutter inside it and uses
# the monitor functions below as well. The functions are those that
# wayland-session.sh asks of every desktop.

# _wayland_gnome_installed <compositor> <size>: the programs of a GNOME
# session.
_wayland_gnome_installed() {
    _wayland_missing_programs "$1" "${_wayland_session_programs[@]}" \
        "$_wayland_portal_dir/xdg-desktop-portal" "$_wayland_portal_dir/xdg-desktop-portal-gnome" \
        && return 1
    [[ $2 == *@* ]] && _wayland_missing_programs gdbus && return 1
    return 0
}

# _wayland_mutter_monitor_arguments <size>: sets _wayland_monitor_arguments to
# mutter's --virtual-monitor options, one per size.
_wayland_mutter_monitor_arguments() {
    local monitor
    _wayland_monitor_arguments=()
    for monitor in ${1//,/ }; do _wayland_monitor_arguments+=(--virtual-monitor "${monitor%@*}"); done
}

_wayland_display_config() {
    wayland_session_run gdbus call --session --dest org.gnome.Mutter.DisplayConfig \
        --object-path /org/gnome/Mutter/DisplayConfig --method "org.gnome.Mutter.DisplayConfig.$1" "${@:2}"
}

# _wayland_scale_monitors <WxH@S,...>: mutter's virtual monitors Meta-0,
# Meta-1... side by side with those scales (1 where none is given).
_wayland_scale_monitors() {
    local state serial monitor scale primary=true x=0 index=0 logical=()
    state=$(_wayland_display_config GetCurrentState) || return 1
    serial=$(sed -n 's/^(uint32 \([0-9]*\),.*/\1/p' <<<"$state")
    [[ -n $serial ]] || return 1
    for monitor in ${1//,/ }; do
        scale=1
        [[ $monitor == *@* ]] && scale=${monitor#*@}
        monitor=${monitor%@*}
        logical+=("($x, 0, $scale, uint32 0, $primary, [('Meta-$index', '$monitor@60.000', @a{sv} {})])")
        x=$((x + $(awk -v width="${monitor%x*}" -v scale="$scale" 'BEGIN { printf "%d", width / scale + 0.5 }')))
        primary=false
        index=$((index + 1))
    done
    local IFS=,
    # Method 1: for this session only, without asking the user to keep it.
    _wayland_display_config ApplyMonitorsConfig "$serial" 1 "[${logical[*]}]" '@a{sv} {}' >/dev/null
}

# _wayland_mutter_apply_scales <size>: the scales of the sizes, where any is
# given.
_wayland_mutter_apply_scales() {
    [[ $1 == *@* ]] || return 0
    _wayland_scale_monitors "$1" && return 0
    _wayland_log "mutter did not take the scales of $1"
    return 1
}

_wayland_mutter_installed() { _wayland_gnome_installed mutter "$1"; }

_wayland_mutter_environment() { export XDG_CURRENT_DESKTOP=GNOME; }

# The session's other programs keep GSettings in memory; mutter reads its
# experimental features from a key file in the session's home.
_wayland_mutter_start() {
    local size=$1 settings=memory
    if [[ $size == *@* ]]; then
        settings=keyfile
        mkdir -p "$HOME/.config/glib-2.0/settings"
        printf '[org/gnome/mutter]\nexperimental-features=[%s]\n' "'scale-monitor-framebuffer'" \
            >"$HOME/.config/glib-2.0/settings/keyfile"
        ((EUID == 0)) && chown -R "$wayland_session_user:" "$HOME/.config"
    fi
    _wayland_mutter_monitor_arguments "$size"
    GSETTINGS_BACKEND=$settings _wayland_spawn compositor mutter --headless --wayland --no-x11 \
        "${_wayland_monitor_arguments[@]}"
}

_wayland_mutter_settle() { _wayland_mutter_apply_scales "$1"; }

# SPDX-License-Identifier: MIT
#
# The real GNOME Shell, headless, for scripts/lib/wayland-session.sh, which
# sources this file: a system bus of the session's own, GSettings in dconf
# shared by every program of the session, no welcome dialog, the overview
# left, and gsd-media-keys, which runs GNOME's custom shortcuts. Its
# compositor is mutter's (wayland-session-mutter.sh), whose monitor functions
# it uses. The functions are those that wayland-session.sh asks of every
# desktop.

_wayland_gsd_media_keys=/usr/libexec/gsd-media-keys

# _wayland_gnome_shell_available: whether the real GNOME Shell, and what it
# takes here, is installed (and not turned off with
# HUESNAP_WAYLAND_GNOME_SHELL=0).
_wayland_gnome_shell_available() {
    [[ ${HUESNAP_WAYLAND_GNOME_SHELL:-1} != 0 ]] || return 1
    local program
    for program in gnome-shell gsettings gdbus "$_wayland_gsd_media_keys" "$_wayland_portal_dir/dconf-service"; do
        command -v "$program" >/dev/null 2>&1 || [[ -x $program ]] || return 1
    done
}

_wayland_gnome_shell_installed() { _wayland_gnome_installed gnome-shell "$1"; }

# The Shell and gsd-media-keys share the settings of the session (the custom
# shortcuts): dconf, whose service the session bus starts.
_wayland_gnome_shell_environment() {
    export GSETTINGS_BACKEND=dconf
    export XDG_CURRENT_DESKTOP=GNOME
}

# _wayland_gnome_shell_start <size>: the Shell, with what it takes to start:
# a system bus of the session's own (it ends in loginManager.js without one;
# logind, polkit and GDM being absent is only logged), its settings in dconf,
# and no welcome dialog. The Shell's own checks come after its socket (see
# _wayland_gnome_shell_settle).
_wayland_gnome_shell_start() {
    local size=$1
    cat >"$wayland_session_dir/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$wayland_session_dir/system-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    ((EUID == 0)) && chown "$wayland_session_user:" "$wayland_session_dir/system-bus.conf"
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$wayland_session_dir/system-bus"
    _wayland_spawn system-bus dbus-daemon --config-file="$wayland_session_dir/system-bus.conf" --nofork --nopidfile
    if ! _wayland_wait_for 10 test -S "$wayland_session_dir/system-bus"; then
        _wayland_log "the session's system bus did not start"
        return 1
    fi
    # Set before the Shell reads them (dconf-service starts on first write).
    wayland_session_run gsettings set org.gnome.shell welcome-dialog-last-shown-version "'999'" || return 1
    # Dialogs and the overview without animations: what the tests see on the
    # screen is what is there.
    wayland_session_run gsettings set org.gnome.desktop.interface enable-animations false || return 1
    # Nothing of the Shell's own over the test windows on a slow machine: no
    # "not responding" dialog dimming a test that is busy for a few seconds,
    # no idle fade or lock screen in a long test.
    wayland_session_run gsettings set org.gnome.mutter check-alive-timeout 0 || return 1
    wayland_session_run gsettings set org.gnome.desktop.session idle-delay 0 || return 1
    wayland_session_run gsettings set org.gnome.desktop.screensaver lock-enabled false || return 1
    if [[ $size == *@* ]]; then
        wayland_session_run gsettings set org.gnome.mutter experimental-features "['scale-monitor-framebuffer']" \
            || return 1
    fi
    _wayland_mutter_monitor_arguments "$size"
    _wayland_spawn compositor gnome-shell --headless --wayland --no-x11 "${_wayland_monitor_arguments[@]}"
}

_wayland_shell_property() {
    wayland_session_run gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.freedesktop.DBus.Properties.Get org.gnome.Shell "$1" 2>/dev/null
}

_wayland_overview_hidden() {
    [[ $(_wayland_shell_property OverviewActive) == '(<false>,)' ]]
}

# _wayland_gnome_shell_settle <size>: waits until the Shell serves its D-Bus
# interface, leaves the overview it starts in, and starts gsd-media-keys,
# which runs the custom shortcuts and grabs their keys through the Shell;
# then gives the monitors their scales.
_wayland_gnome_shell_settle() {
    if ! _wayland_wait_for 30 _wayland_bus_has org.gnome.Shell; then
        _wayland_log "GNOME Shell did not offer org.gnome.Shell (see logs/compositor.log):"
        tail -n 10 "$wayland_session_dir/logs/compositor.log" >&2
        return 1
    fi
    # The Shell shows its overview as the last step of its start, and says
    # when it is done; only then can the overview be left for good.
    # It takes 10 s on a quiet machine and 40 s at a load of 20.
    if ! _wayland_wait_for 60 grep -q 'GNOME Shell started at' "$wayland_session_dir/logs/compositor.log"; then
        _wayland_log "GNOME Shell did not finish its start (see logs/compositor.log)"
        return 1
    fi
    local deadline=$((SECONDS + 20))
    until _wayland_overview_hidden; do
        if ((SECONDS >= deadline)); then
            _wayland_log "GNOME Shell stayed in its overview"
            return 1
        fi
        wayland_session_run gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
            --method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' \
            >/dev/null 2>&1
        sleep 0.2
    done
    _wayland_spawn gsd-media-keys "$_wayland_gsd_media_keys"
    if ! _wayland_wait_for 20 _wayland_bus_has org.gnome.SettingsDaemon.MediaKeys; then
        _wayland_log "gsd-media-keys did not start (see logs/gsd-media-keys.log)"
        return 1
    fi
    _wayland_mutter_apply_scales "$1"
}

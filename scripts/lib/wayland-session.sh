# SPDX-License-Identifier: MIT
#
# A headless Wayland desktop for tests and benchmarks: a compositor, the
# desktop portals, PipeWire and WirePlumber, all on a private D-Bus session
# bus in a private runtime directory, so that nothing of the caller's own
# desktop is touched. What is particular to one desktop is in a file of its
# own beside this one: wayland-session-gnome-shell.sh, -mutter.sh, -sway.sh
# and -kde.sh.
#
#   source scripts/lib/wayland-session.sh
#   wayland_session_start gnome     # or: sway, kde
#   wayland_session_run some-client --option ...
#   wayland_session_stop
#
# wayland_session_start <gnome|sway|kde> [WIDTHxHEIGHT[@SCALE][,WIDTHxHEIGHT[@SCALE]...]]
#   (several sizes: one monitor each, GNOME only; 1280x800 by default)
#   A scale (GNOME only) lays the monitors out as fractional scaling does: in
#   logical pixels (mutter's experimental feature scale-monitor-framebuffer),
#   left to right in the order given, the first one primary; each monitor
#   takes its size divided by its scale, which mutter must offer for it.
#   gnome: the real GNOME Shell (gnome-shell --headless) where it is
#          installed and starts, else bare mutter --headless; one virtual
#          monitor each, xdg-desktop-portal and xdg-desktop-portal-gnome
#          (ScreenCast with cursor metadata; the share dialog is a real
#          dialog, and mutter's RemoteDesktop D-Bus interface can drive it).
#          Under the Shell: a system bus of the session's own
#          (DBUS_SYSTEM_BUS_ADDRESS), GSettings in dconf shared by every
#          program of the session, no welcome dialog, the overview left, and
#          gsd-media-keys, which runs GNOME's custom shortcuts. A start that
#          stalls is tried once more; then bare mutter serves. The bus has
#          org.gnome.Shell only under the Shell; HUESNAP_WAYLAND_GNOME_SHELL=0
#          chooses bare mutter.
#   sway:  sway on wlroots' headless backend with the pixman renderer,
#          xdg-desktop-portal and xdg-desktop-portal-wlr (ScreenCast without
#          cursor metadata; Screenshot.PickColor through slurp and grim).
#   kde:   KWin (kwin_wayland --virtual), which offers data-control and hosts
#          KDE's global shortcut service (org.kde.kglobalaccel) itself, with
#          xdg-desktop-portal and xdg-desktop-portal-kde: Screenshot.PickColor
#          through KWin's colour picker, which takes a click; ScreenCast
#          through KDE's share chooser, which has the keyboard focus (where
#          Plasma's QML modules are missing the portal fails the request
#          instead), and GlobalShortcuts binds none of Huesnap's shortcuts.
#          KWin's fake-input protocol is open to every client of the session,
#          so that tests can press keys and click (tests/wayland/kwin-input.c).
#   Returns 1 with a log line when something is missing or does not start;
#   whatever was started by then is stopped again.
#   On success it exports, for wayland_session_run and for the caller:
#     WAYLAND_DISPLAY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS,
#     XDG_CURRENT_DESKTOP, XDG_SESSION_TYPE=wayland, HOME (an empty home of
#     the session), SWAYSOCK (sway only); DISPLAY is unset.
#   and sets wayland_session_dir (runtime dir, home, logs/*.log),
#   wayland_session_kind and wayland_session_compositor (gnome-shell or
#   mutter for gnome, else the kind).
#
# wayland_session_run <command...>
#   Runs a command inside the session. Compositors and portals refuse to
#   serve root (sway does not start as root; a session bus admits only the
#   user who owns it), so when the caller is root every process of the
#   session, and every command run in it, runs as the unprivileged user
#   $wayland_session_user, created on first use.
#
# wayland_session_stop
#   Ends every process the session started, newest first, and removes its
#   runtime directory. Safe to call twice; the caller sets its own EXIT trap.

wayland_session_user=${HUESNAP_WAYLAND_USER:-huesnap-wayland}
wayland_session_dir=
wayland_session_kind=
wayland_session_compositor=
_wayland_session_pids=()

_wayland_log() { printf 'wayland session: %s\n' "$*" >&2; }

# _wayland_wait_for <seconds> <command...>: polls the command until it
# succeeds or the deadline passes.
_wayland_wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

_wayland_ensure_user() {
    ((EUID == 0)) || return 0
    id -u "$wayland_session_user" >/dev/null 2>&1 && return 0
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
        "$wayland_session_user" >/dev/null
}

# wayland_session_reach <path>: as root, lets the session's user pass through
# every folder above <path> that is closed to other users (a clone in a
# private temporary folder, say), so that it can run the tests built there.
# An ACL gives that one user the right to pass through, nothing else: it
# cannot list or read those folders. Says which folders it opened.
wayland_session_reach() {
    ((EUID == 0)) || return 0
    _wayland_ensure_user || return 1
    local path dir=
    path=$(realpath "$1")
    local parts
    IFS=/ read -r -a parts <<<"${path#/}"
    local part
    for part in "${parts[@]}"; do
        dir+=/$part
        wayland_session_run test -x "$dir" && continue
        setfacl -m "u:$wayland_session_user:x" "$dir" || return 1
        _wayland_log "let $wayland_session_user pass through $dir (an ACL; it cannot list or read it)"
    done
}

wayland_session_run() {
    if ((EUID == 0)); then
        setpriv --reuid="$wayland_session_user" --regid="$wayland_session_user" --init-groups -- "$@"
    else
        "$@"
    fi
}

# _wayland_spawn <log name> <command...>: a process of the session in the
# background, its output in logs/<log name>.log.
# The command itself is the background job (setpriv execs it), so that the
# pid kept is the process to end, not a subshell around it.
_wayland_spawn() {
    local name=$1 log
    shift
    log="$wayland_session_dir/logs/$name.log"
    if ((EUID == 0)); then
        setpriv --reuid="$wayland_session_user" --regid="$wayland_session_user" --init-groups -- "$@" \
            >"$log" 2>&1 &
    else
        "$@" >"$log" 2>&1 &
    fi
    _wayland_session_pids+=($!)
}

_wayland_alive() { kill -0 "$1" 2>/dev/null; }

_wayland_all_gone() {
    local pid
    for pid in "$@"; do
        ! _wayland_alive "$pid" || return 1
    done
}

_wayland_find_socket() {
    local socket
    for socket in "$XDG_RUNTIME_DIR"/wayland-*; do
        [[ -S $socket ]] || continue
        export WAYLAND_DISPLAY=${socket##*/}
        return 0
    done
    return 1
}

_wayland_bus_has() {
    wayland_session_run dbus-send --session --print-reply --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null \
        | grep -q 'boolean true'
}

# _wayland_activate <bus name>: starts a D-Bus activatable service and waits
# until it owns its name.
_wayland_activate() {
    wayland_session_run dbus-send --session --print-reply --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.StartServiceByName "string:$1" uint32:0 \
        >/dev/null 2>&1 || true
    _wayland_wait_for 20 _wayland_bus_has "$1"
}

_wayland_missing_programs() {
    local program missing=()
    for program in "$@"; do
        command -v "$program" >/dev/null 2>&1 || [[ -x $program ]] || missing+=("$program")
    done
    ((${#missing[@]} == 0)) && return 1
    _wayland_log "not available here: ${missing[*]}"
    return 0
}

_wayland_portal_dir=/usr/libexec
# What every session runs beside its compositor and portal back end.
_wayland_session_programs=(pipewire wireplumber dbus-daemon dbus-send)

# One file per desktop, each with the same functions, named after the
# compositor: _wayland_<gnome_shell|mutter|sway|kde>_<step>, steps:
#   installed <size>       whether what it needs is here; logs what is not
#   environment            what it exports before the session bus starts
#   start <size> <w> <h>   its compositor, the last process it starts (w x h:
#                          the first monitor's size)
#   settle <size>          after the compositor's socket, until the desktop
#                          serves; logs why it does not
for _wayland_desktop in gnome-shell mutter sway kde; do
    source "$(dirname "${BASH_SOURCE[0]}")/wayland-session-$_wayland_desktop.sh"
done
unset _wayland_desktop

wayland_session_start() {
    local kind=$1 size=${2:-1280x800}
    if [[ $kind != gnome ]] || ! _wayland_gnome_shell_available; then
        _wayland_session_start_once "$kind" "$size" ${kind/gnome/mutter}
        return
    fi
    # About one start of the Shell in twenty stalls half-way (after
    # "Failed to get PolKit permission"); a fresh one starts. Should the
    # Shell not start at all, bare mutter serves the tests that need no Shell.
    local attempt started=$SECONDS
    for attempt in 1 2; do
        if _wayland_session_start_once gnome "$size" gnome-shell; then
            _wayland_log "GNOME Shell started in $((SECONDS - started)) s (attempt $attempt)"
            return 0
        fi
        _wayland_log "GNOME Shell did not start (attempt $attempt)"
    done
    _wayland_log "falling back to bare mutter"
    _wayland_session_start_once gnome "$size" mutter
}

# _wayland_session_start_once <kind> <size> <compositor>: one try; the
# compositor of a GNOME session is gnome-shell or mutter. The desktop's own
# steps are the functions of its file, named after the compositor.
_wayland_session_start_once() {
    local kind=$1 size=$2 compositor=$3
    case $kind in
    gnome | sway | kde) ;;
    *)
        _wayland_log "unknown session kind '$kind' (gnome, sway or kde)"
        return 1
        ;;
    esac
    local desktop=_wayland_${compositor//-/_}
    "${desktop}_installed" "$size" || return 1
    _wayland_ensure_user || { _wayland_log "cannot create the user $wayland_session_user"; return 1; }

    wayland_session_kind=$kind
    wayland_session_dir=$(mktemp -d /tmp/huesnap-wayland.XXXXXX)
    mkdir -p "$wayland_session_dir/home" "$wayland_session_dir/logs"
    chmod 700 "$wayland_session_dir"
    ((EUID == 0)) && chown -R "$wayland_session_user:" "$wayland_session_dir"
    # Only the session's user may enter it, and root: the caller reads the logs.
    export XDG_RUNTIME_DIR="$wayland_session_dir"
    export HOME="$wayland_session_dir/home"
    export XDG_SESSION_TYPE=wayland
    unset DISPLAY WAYLAND_DISPLAY SWAYSOCK XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
    # No GPU here: software rendering everywhere, and no accessibility bus.
    export GSK_RENDERER=cairo GDK_BACKEND=wayland NO_AT_BRIDGE=1
    export LIBGL_ALWAYS_SOFTWARE=1
    # Keeps GLib programs from asking a systemd user instance that is not there.
    export GIO_USE_VFS=local GSETTINGS_BACKEND=memory
    wayland_session_compositor=$compositor
    "${desktop}_environment"

    # The bus first: activated services inherit its environment, which by now
    # names the desktop; WAYLAND_DISPLAY is handed to it once known.
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
    _wayland_spawn dbus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
    if ! _wayland_wait_for 10 test -S "$XDG_RUNTIME_DIR/bus"; then
        _wayland_log "the session bus did not start"
        wayland_session_stop
        return 1
    fi

    _wayland_spawn pipewire pipewire
    if ! _wayland_wait_for 10 test -S "$XDG_RUNTIME_DIR/pipewire-0"; then
        _wayland_log "PipeWire did not start (see logs/pipewire.log)"
        wayland_session_stop
        return 1
    fi
    _wayland_spawn wireplumber wireplumber

    local width=${size%%,*} height
    height=${width#*x}
    width=${width%x*}
    if ! "${desktop}_start" "$size" "$width" "$height"; then
        wayland_session_stop
        return 1
    fi
    local compositor_pid=${_wayland_session_pids[-1]}
    if ! _wayland_wait_for 20 _wayland_find_socket || ! _wayland_alive "$compositor_pid"; then
        _wayland_log "the compositor did not start (see logs/compositor.log):"
        tail -n 20 "$wayland_session_dir/logs/compositor.log" >&2
        wayland_session_stop
        return 1
    fi
    if ! "${desktop}_settle" "$size"; then
        wayland_session_stop
        return 1
    fi
    wayland_session_run dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP \
        XDG_SESSION_TYPE >/dev/null 2>&1 \
        || wayland_session_run dbus-send --session --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.UpdateActivationEnvironment \
            "dict:string:string:WAYLAND_DISPLAY,$WAYLAND_DISPLAY,XDG_CURRENT_DESKTOP,$XDG_CURRENT_DESKTOP"

    # The portal front end finds its back ends through XDG_CURRENT_DESKTOP.
    if ! _wayland_activate org.freedesktop.portal.Desktop; then
        _wayland_log "xdg-desktop-portal did not start"
        wayland_session_stop
        return 1
    fi
    _wayland_log "$kind on $WAYLAND_DISPLAY, runtime dir $XDG_RUNTIME_DIR"
}

wayland_session_stop() {
    local i pid
    for ((i = ${#_wayland_session_pids[@]} - 1; i >= 0; i--)); do
        pid=${_wayland_session_pids[i]}
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${_wayland_session_pids[@]}"; do
        _wayland_wait_for 5 _wayland_all_gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    _wayland_session_pids=()
    # Activated services (the portals) are children of the bus, which is gone;
    # end whatever the session's user still runs in this runtime directory.
    if [[ -n $wayland_session_dir && -d $wayland_session_dir ]]; then
        _wayland_stop_strays "$wayland_session_dir"
        [[ -n ${HUESNAP_WAYLAND_KEEP:-} ]] || rm -rf "$wayland_session_dir"
    fi
    wayland_session_dir=
}

# _wayland_stop_strays <runtime dir>: processes whose environment names this
# runtime dir, that is, only what this session started.
_wayland_stop_strays() {
    local dir=$1 environ pid pids=()
    # One grep over every environment (a process each took seconds on a busy
    # machine).
    while IFS= read -r environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        ((pid == $$ || pid == BASHPID)) && continue
        pids+=("$pid")
    done < <(grep -lzxF "XDG_RUNTIME_DIR=$dir" /proc/[0-9]*/environ 2>/dev/null)
    ((${#pids[@]})) || return 0
    kill "${pids[@]}" 2>/dev/null || true
    _wayland_wait_for 5 _wayland_all_gone "${pids[@]}" || kill -KILL "${pids[@]}" 2>/dev/null || true
}

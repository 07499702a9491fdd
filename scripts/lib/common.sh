# SPDX-License-Identifier: MIT
# Shared by the scripts in scripts/: where things are, installing whatever
# Debian packages the build and the tests need, building, and a virtual X server.

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build_root="$repo_root/build"

log() { printf '%s\n' "$*" >&2; }

# as_root <command...>: runs the command as root, through sudo when the
# script does not run as root already.
as_root() {
    if ((EUID == 0)); then
        "$@"
    else
        sudo "$@"
    fi
}

# install_missing_packages [list file...]: installs the packages of the lists
# (scripts/packages, what building and running needs, by default) that are
# missing; apt-get update runs only when something has to be installed.
install_missing_packages() {
    local lists=("$@") wanted missing=() name status
    ((${#lists[@]})) || lists=("$repo_root/scripts/packages")
    wanted=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "${lists[@]}" | sort -u)
    for name in $wanted; do
        status=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
        [[ $status == "install ok installed" ]] || missing+=("$name")
    done
    ((${#missing[@]} == 0)) && return 0
    log "Installing missing packages: ${missing[*]}"
    # sudo drops the environment: the variable goes in through env.
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# compiler_cache_options: sets cache_options to the CMake options that put
# ccache in front of the compilers, where it is installed. Paths are made
# relative to the clone, so that a clone in another folder is served from
# the same cache.
compiler_cache_options() {
    cache_options=()
    if command -v ccache >/dev/null; then
        export CCACHE_BASEDIR="$repo_root" CCACHE_NOHASHDIR=1
        cache_options=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
}

# test_linker_options: sets linker_options to the CMake options that link
# the test builds with lld where it is installed. Each build links some fifty
# test programs, each with all of the program's objects, which no compiler
# cache serves: lld does it in about a third of the time of the default
# linker. Builds that ship or are measured keep the default linker.
test_linker_options() {
    linker_options=()
    if command -v ld.lld >/dev/null; then
        linker_options=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
            -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
    fi
}

# configure_and_build <build dir> [cmake options...]: with Ninja and ccache
# where they are installed.
configure_and_build() {
    local dir=$1 generator=()
    shift
    if command -v ninja >/dev/null; then
        generator=(-G Ninja)
        # A folder configured for another generator cannot switch: start afresh.
        if [[ -f $dir/CMakeCache.txt ]] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
            rm -rf "$dir"
        fi
    fi
    compiler_cache_options
    cmake -S "$repo_root" -B "$dir" "${generator[@]}" "${cache_options[@]}" "$@" >/dev/null
    cmake --build "$dir" -j2
}

# start_virtual_x_server [WxHxD [Xvfb options...]]: an Xvfb of our own
# ("-dpi 100000" gives a screen of 0 x 0 mm), stopped again when the script
# exits, even on failure. -noreset keeps the server (and what was
# painted on it) alive when its last client leaves; -displayfd picks a free
# display number. Exports DISPLAY and a private XDG_RUNTIME_DIR.
start_virtual_x_server() {
    x_runtime_dir=$(mktemp -d)
    chmod 700 "$x_runtime_dir"
    Xvfb -displayfd 3 -screen 0 "${1:-1280x1024x24}" -noreset -nolisten tcp "${@:2}" \
        3>"$x_runtime_dir/display" 2>"$x_runtime_dir/xvfb.log" &
    x_server_pid=$!
    trap stop_virtual_x_server EXIT
    local _
    for _ in $(seq 100); do
        [[ -s $x_runtime_dir/display ]] && break
        kill -0 "$x_server_pid" 2>/dev/null || { cat "$x_runtime_dir/xvfb.log" >&2; return 1; }
        sleep 0.1
    done
    [[ -s $x_runtime_dir/display ]] || { log "Xvfb did not start"; return 1; }
    export DISPLAY=":$(cat "$x_runtime_dir/display")"
    export XDG_RUNTIME_DIR="$x_runtime_dir"
    # No session bus: without an address libdbus would fork a dbus-launch for
    # every Qt program, and a fork of a threaded process can hang under
    # AddressSanitizer.
    export DBUS_SESSION_BUS_ADDRESS=disabled:
    log "Virtual X server on $DISPLAY"
}

stop_virtual_x_server() {
    if [[ -n ${x_server_pid:-} ]]; then
        kill "$x_server_pid" 2>/dev/null || true
        wait "$x_server_pid" 2>/dev/null || true
    fi
    rm -rf "${x_runtime_dir:-}"
}

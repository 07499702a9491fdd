# Shared by scripts/run and scripts/test: where things are, and installing
# whatever Debian packages the build and the tests need.

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build_root="$repo_root/build"

log() { printf '%s\n' "$*" >&2; }

# install_missing_packages [list file...]: installs the packages of the lists
# (scripts/packages by default) that are missing; apt-get update runs only
# when something has to be installed.
install_missing_packages() {
    local lists=("$@") wanted missing=() name status
    ((${#lists[@]})) || lists=("$repo_root/scripts/packages")
    wanted=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "${lists[@]}")
    for name in $wanted; do
        status=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
        [[ $status == "install ok installed" ]] || missing+=("$name")
    done
    ((${#missing[@]} == 0)) && return 0
    log "Installing missing packages: ${missing[*]}"
    local sudo=()
    ((EUID == 0)) || sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# configure_and_build <build dir> [cmake options...]
configure_and_build() {
    local dir=$1
    shift
    cmake -S "$repo_root" -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j2
}

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package in the build folder, checks its control fields,
# installs it on this machine with apt-get, starts the installed program on the
# current X display, finds its window, closes it as a window manager would and
# removes the package again.
#
# check_deb.sh <build dir> <scratch dir> <Qt major version> <closewindow> <version text>
set -euo pipefail

build_dir=$1
scratch=$2
qt_major=$3
closewindow=$4
version_text=$5

readonly kSkip=77 # what ctest counts as skipped
readonly kWindowTimeout=30
readonly kExitTimeout=15
# The title the program sets, "Huesnap" and the version from project(), as
# an exact pattern.
readonly kWindowTitle="^Huesnap ${version_text//./\\.}\$"

fail() {
    printf 'FAIL: %s\n' "$*" >&2
    exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch"
if ! (cd "$build_dir" && cpack -G DEB -B "$scratch") >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    fail "cpack -G DEB failed"
fi
debs=("$scratch"/huesnap_*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || fail "cpack made no single huesnap_*.deb"
deb=${debs[0]}
echo "package: ${deb##*/}"

for field in Package Version Maintainer Section Homepage Description; do
    [[ -n $(dpkg-deb -f "$deb" "$field") ]] || fail "the control file has no $field"
done

# dpkg-shlibdeps fills Depends from the libraries the binary links: the Qt it
# was built with and the xcb libraries of the desktop services, and no other Qt.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
depends_names=$(tr ',|' '\n\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/[[:space:]]//g')
for name in "libqt${qt_major}widgets${qt_major}" libxcb1 libxcb-keysyms1 libxcb-xkb1; do
    grep -qx "$name" <<<"$depends_names" || fail "Depends does not name $name"
done
other_qt=$(grep -E '^libqt[0-9]' <<<"$depends_names" | grep -v "^libqt${qt_major}" || true)
[[ -z $other_qt ]] || fail "Depends names another Qt: $other_qt"

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/huesnap ./usr/share/applications/org.example.Huesnap.desktop \
    ./usr/share/metainfo/org.example.Huesnap.metainfo.xml ./usr/share/doc/huesnap/copyright; do
    grep -q " $path\$" <<<"$contents" || fail "the package lacks $path"
done

# The manual page, huesnap(1): man reads it without a warning, its NAME line
# is one that whatis and apropos index, and it names the package's version.
manual=./usr/share/man/man1/huesnap.1.gz
grep -q " $manual\$" <<<"$contents" || fail "the package lacks $manual"
dpkg-deb -x "$deb" "$scratch/root"
page=$scratch/root/${manual#./}
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$scratch/huesnap.1.txt") ||
    fail "man cannot format huesnap(1): $warnings"
[[ -z $warnings ]] || fail "man --warnings finds faults in huesnap(1): $warnings"
whatis=$(lexgrog "$page") || fail "lexgrog finds no NAME section in huesnap(1)"
[[ $whatis == *': "huesnap - '* ]] || fail "huesnap(1) has no NAME line for huesnap: $whatis"
version=$(dpkg-deb -f "$deb" Version)
grep -q "Huesnap $version" "$scratch/huesnap.1.txt" || fail "huesnap(1) does not name version $version"
for section in SYNOPSIS OPTIONS 'EXIT STATUS' ENVIRONMENT FILES; do
    grep -qx "$section" "$scratch/huesnap.1.txt" || fail "huesnap(1) has no $section section"
done
echo "manual: ${whatis#*: }"

# Where the build made the shared-memory buffer integration (Qt's private
# Wayland classes), the package holds it in Huesnap's library folder, where
# the program looks for it, and depends on the exact Qt Wayland client ABI
# it was built against.
integration=wayland-graphics-integration-client/huesnap-shm.so
if [[ -f $build_dir/$integration ]]; then
    integration_path=$(grep -o "\./usr/lib/[^ ]*huesnap/$integration\$" <<<"$contents") ||
        fail "the package lacks $integration under lib/huesnap"
    grep -qx "qtwayland-client-abi-[0-9-]*" <<<"$depends_names" ||
        fail "Depends names no qtwayland-client-abi (the integration fits one Qt only)"
    echo "buffer integration: ${integration_path#.}"
fi

if ((EUID == 0)); then
    as_root=()
elif sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
else
    echo "SKIP: installing the package needs root or password-less sudo"
    exit $kSkip
fi
if [[ $(dpkg-query -W -f='${db:Status-Abbrev}' huesnap 2>/dev/null) == ii* ]]; then
    echo "SKIP: huesnap is already installed on this machine; this test would replace" \
        "and then remove it (dpkg -r huesnap to let it run)"
    exit $kSkip
fi
[[ -n ${DISPLAY:-} ]] || fail "DISPLAY is not set"

installed=
app_pid=
cleanup() {
    if [[ -n $app_pid ]] && kill -0 "$app_pid" 2>/dev/null; then
        kill "$app_pid" 2>/dev/null
        wait "$app_pid" 2>/dev/null || true
    fi
    if [[ -n $installed ]]; then
        "${as_root[@]}" dpkg -r huesnap >"$scratch/remove.log" 2>&1 || cat "$scratch/remove.log" >&2
    fi
}
trap cleanup EXIT

# The lock timeout rides out another apt or dpkg run on the machine.
if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    -o DPkg::Lock::Timeout=120 "$deb" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    fail "apt-get install ${deb##*/} failed"
fi
installed=1
[[ $(dpkg-query -S /usr/bin/huesnap 2>/dev/null) == "huesnap: /usr/bin/huesnap" ]] ||
    fail "/usr/bin/huesnap does not come from the package"
echo "installed: $(dpkg-query -W -f='${Package} ${Version} ${db:Status-Abbrev}' huesnap)"

/usr/bin/huesnap >"$scratch/huesnap.log" 2>&1 &
app_pid=$!
window=$(timeout "$kWindowTimeout" xdotool search --sync --onlyvisible --pid "$app_pid" --name "$kWindowTitle" |
    head -n 1) || true
if [[ -z $window ]]; then
    cat "$scratch/huesnap.log" >&2
    fail "no window titled $kWindowTitle from /usr/bin/huesnap within ${kWindowTimeout}s"
fi
echo "window: $window \"$(xdotool getwindowname "$window")\" of pid $app_pid"

"$closewindow" "$window" || fail "could not ask the window to close"
deadline=$((SECONDS + kExitTimeout))
while kill -0 "$app_pid" 2>/dev/null && ((SECONDS < deadline)); do
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "huesnap still runs ${kExitTimeout}s after its window was closed"
status=0
wait "$app_pid" || status=$?
app_pid=
if ((status != 0)); then
    cat "$scratch/huesnap.log" >&2
    fail "huesnap exited with status $status after its window was closed"
fi
echo "closed: huesnap exited with status 0"

"${as_root[@]}" dpkg -r huesnap >"$scratch/remove.log" 2>&1 || { cat "$scratch/remove.log" >&2; fail "dpkg -r huesnap failed"; }
installed=
[[ ! -e /usr/bin/huesnap ]] || fail "/usr/bin/huesnap is still there after dpkg -r"
echo "removed: huesnap"

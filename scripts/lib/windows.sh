# SPDX-License-Identifier: MIT
# The Windows build's shared pieces: a Qt for Windows cross-built from
# Debian's own qt6-base source with mingw-w64, kept in a per-user cache so
# that it is built once per machine, and the Huesnap build that links it.
# Needs common.sh.

windows_toolchain="$repo_root/packaging/windows/mingw-w64-x86_64.cmake"
windows_build_dir="$build_root/windows"

# What Huesnap needs of Qt, and nothing that Debian's source leaves out
# (wintab, for tablets) or that would pull in more DLLs. Direct2D stays on:
# without it the Windows platform plugin does not link.
windows_qt_options=(
    -release -shared -nomake tests -nomake examples
    -no-opengl -no-feature-vulkan -no-dbus -no-icu -no-glib -no-feature-zstd
    -no-freetype -no-feature-network -no-feature-sql -no-feature-testlib
    -no-feature-printsupport -no-feature-concurrent -no-feature-xml
    -no-feature-tabletevent -no-feature-jpeg -no-feature-gif
    -qt-zlib -qt-libpng -qt-pcre -qt-doubleconversion -qt-harfbuzz
)

# The Debian version of an installed package.
package_version() { dpkg-query -W -f='${Version}' "$1"; }

# windows_qt_prefix: prints the cache folder of the Qt that matches this
# machine's packages, the options and the toolchain file. The host tools and
# the source must be the same Qt version, so the key takes the installed host
# tools' Debian version, and the source fetched is that very version.
windows_qt_prefix() {
    local qt_version key
    qt_version=$(package_version qt6-base-dev-tools)
    key=$({
        printf '%s\n' "${windows_qt_options[@]}"
        cat "$windows_toolchain"
        echo "qt6-base $qt_version"
        echo "mingw $(package_version g++-mingw-w64-x86-64-posix)"
    } | sha256sum | cut -c1-12)
    # 6.4.2+dfsg-10 -> 6.4.2
    local upstream=${qt_version#*:}
    upstream=${upstream%%[+-]*}
    echo "${XDG_CACHE_HOME:-$HOME/.cache}/huesnap/qt-$upstream-windows-x64-$key"
}

# ensure_windows_qt: builds the cached Qt unless it is there already, and
# exports windows_qt (its folder). The build takes about 35 minutes on two
# cores; its 700 MB build tree is removed afterwards.
ensure_windows_qt() {
    windows_qt=$(windows_qt_prefix)
    if [[ -f $windows_qt/.complete ]]; then
        log "Qt for Windows: $windows_qt (cached)"
        return 0
    fi
    local work
    work="$windows_qt.work"
    rm -rf "$work" "$windows_qt"
    mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
    log "Building Qt for Windows into $windows_qt (once per machine, about 35 minutes); log in $work/build.log"

    # A private source list: the machine's apt configuration stays untouched.
    local list="$work/apt/sources.list"
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    {
        echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main"
        echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main"
        echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main"
    } >"$list"
    local apt=(apt-get -q
        -o "Dir::Etc::sourcelist=$list" -o Dir::Etc::sourceparts=-
        -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
        -o APT::Sandbox::User=root)
    "${apt[@]}" update >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; return 1; }
    (cd "$work/src" && "${apt[@]}" source "qt6-base=$(package_version qt6-base-dev-tools)") \
        >>"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; return 1; }
    local source
    source=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
    [[ -n $source ]] || { log "qt6-base source not found in $work/src"; return 1; }

    # The toolchain file goes with the Qt: its CMake files name it for later builds.
    mkdir -p "$windows_qt"
    cp "$windows_toolchain" "$windows_qt/mingw-w64-x86_64.cmake"
    local started=$SECONDS
    mkdir -p "$work/build"
    if ! (cd "$work/build" &&
        "$source/configure" -prefix "$windows_qt" -xplatform win32-g++ -qt-host-path /usr \
            "${windows_qt_options[@]}" -- \
            -DCMAKE_TOOLCHAIN_FILE="$windows_qt/mingw-w64-x86_64.cmake" \
            -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake &&
        cmake --build . --parallel 2 &&
        cmake --install .) >"$work/build.log" 2>&1; then
        tail -n 40 "$work/build.log" >&2
        log "Building Qt for Windows failed; the whole log: $work/build.log"
        return 1
    fi
    local minutes=$(((SECONDS - started + 59) / 60))
    echo "built in $minutes minutes from $(basename "$source")" >"$windows_qt/.complete"
    rm -rf "$work"
    log "Qt for Windows built in $minutes minutes ($(du -sh "$windows_qt" | cut -f1))"
}

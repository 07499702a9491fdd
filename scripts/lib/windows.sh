# SPDX-License-Identifier: MIT
# The Windows build's shared pieces: a Qt for Windows cross-built from
# Debian's own qt6-base source with mingw-w64, kept in a per-user cache so
# that it is built once per machine, and the Huesnap build that links it.
# Needs common.sh.

windows_toolchain="$repo_root/packaging/windows/mingw-w64-x86_64.cmake"
windows_build_dir="$build_root/windows"

# What Huesnap needs of Qt, and nothing that Debian's source leaves out
# (wintab, for tablets) or that would pull in more DLLs. Direct2D stays on:
# without it the Windows platform plugin does not link. The network module
# stays for the local socket of `Huesnap.exe --sample N`; it needs no TLS.
windows_qt_options=(
    -release -shared -nomake tests -nomake examples
    -no-opengl -no-feature-vulkan -no-dbus -no-icu -no-glib -no-feature-zstd
    -no-freetype -no-openssl -no-feature-sql -no-feature-testlib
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
    # A build that was stopped half-way (a session that ended) goes on where
    # it stopped: ninja redoes whatever it had not finished.
    if [[ -f $work/build/build.ninja && -f $work/configured ]]; then
        log "Building Qt for Windows into $windows_qt: going on with the build begun earlier; log in $work/build.log"
        windows_qt_build_and_install "$work" "$(cat "$work/configured")"
        return
    fi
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
    mkdir -p "$work/build"
    if ! (cd "$work/build" &&
        "$source/configure" -prefix "$windows_qt" -xplatform win32-g++ -qt-host-path /usr \
            "${windows_qt_options[@]}" -- \
            -DCMAKE_TOOLCHAIN_FILE="$windows_qt/mingw-w64-x86_64.cmake" \
            -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake) >"$work/build.log" 2>&1; then
        tail -n 40 "$work/build.log" >&2
        log "Configuring Qt for Windows failed; the whole log: $work/build.log"
        return 1
    fi
    echo "$source" >"$work/configured"
    windows_qt_build_and_install "$work" "$source"
}

# windows_qt_build_and_install <work folder> <source folder>: the build and
# install steps of ensure_windows_qt, then the licences and the mark that the
# cache is complete.
windows_qt_build_and_install() {
    local work=$1 source=$2
    local started=$SECONDS
    if ! (cd "$work/build" && cmake --build . --parallel 2 && cmake --install .) >>"$work/build.log" 2>&1; then
        tail -n 40 "$work/build.log" >&2
        log "Building Qt for Windows failed; the whole log: $work/build.log"
        return 1
    fi
    # The licence texts go with the DLLs into every download; the source
    # tree that holds them is removed below.
    mkdir -p "$windows_qt/licenses"
    cp "$source"/LICENSES/* "$windows_qt/licenses/"
    cp "$source/debian/copyright" "$windows_qt/licenses/debian-copyright.txt"
    local minutes=$(((SECONDS - started + 59) / 60))
    echo "built in $minutes minutes from $(basename "$source")" >"$windows_qt/.complete"
    rm -rf "$work"
    log "Qt for Windows built in $minutes minutes ($(du -sh "$windows_qt" | cut -f1))"
}

# The version from project(), as the configured build recorded it.
windows_program_version() {
    sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows_build_dir/program/CMakeCache.txt"
}

# build_windows_program: Huesnap.exe, release, against the cached Qt.
build_windows_program() {
    log "Building Huesnap for Windows in ${windows_build_dir#"$repo_root"/}/program"
    # A build configured against another Qt keeps that Qt's paths in its
    # cache, whatever prefix is given now: such a build starts afresh.
    local stamp="$windows_build_dir/program/qt-prefix"
    if [[ "$(cat "$stamp" 2>/dev/null)" != "$windows_qt" ]]; then
        rm -rf "$windows_build_dir/program"
        mkdir -p "$windows_build_dir/program"
        echo "$windows_qt" >"$stamp"
    fi
    compiler_cache_options
    cmake -S "$repo_root" -B "$windows_build_dir/program" -G Ninja "${cache_options[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$windows_toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DHUESNAP_QT_MAJOR=6 \
        -DCMAKE_PREFIX_PATH="$windows_qt" -DCMAKE_FIND_ROOT_PATH="$windows_qt" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        >/dev/null
    cmake --build "$windows_build_dir/program" --parallel 2
}

# The DLLs that a Windows executable or DLL imports, one name a line.
imported_dlls() {
    x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'
}

# deploy_windows_program <folder>: the portable folder: Huesnap.exe, the Qt
# plugins it loads, and every DLL that they import which is not Windows' own,
# found in the Qt or the compiler's runtime, all stripped; and the licences.
deploy_windows_program() {
    local folder=$1
    rm -rf "$folder"
    mkdir -p "$folder/platforms" "$folder/styles" "$folder/licenses"
    cp "$windows_build_dir/program/Huesnap.exe" "$folder/"
    cp "$windows_qt/plugins/platforms/qwindows.dll" "$folder/platforms/"
    cp "$windows_qt/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"

    local search=("$windows_qt/bin"
        "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
        /usr/x86_64-w64-mingw32/lib)
    local pending=("$folder/Huesnap.exe" "$folder/platforms/qwindows.dll" "$folder/styles/qwindowsvistastyle.dll")
    local file dll dir
    while ((${#pending[@]})); do
        file=${pending[0]}
        pending=("${pending[@]:1}")
        for dll in $(imported_dlls "$file"); do
            [[ -e $folder/$dll ]] && continue
            for dir in "${search[@]}"; do
                if [[ -f $dir/$dll ]]; then
                    cp "$dir/$dll" "$folder/"
                    pending+=("$folder/$dll")
                    break
                fi
            done
        done
    done
    find "$folder" -name '*.exe' -o -name '*.dll' | xargs x86_64-w64-mingw32-strip --strip-unneeded

    [[ -f $repo_root/LICENSE ]] && cp "$repo_root/LICENSE" "$folder/licenses/Huesnap-LICENSE.txt"
    mkdir -p "$folder/licenses/Qt" "$folder/licenses/mingw-w64-runtime"
    cp "$windows_qt"/licenses/* "$folder/licenses/Qt/"
    # libstdc++ and libgcc (GPL with the GCC runtime library exception) and
    # winpthreads: Debian's copyright files carry their terms.
    cp /usr/share/doc/gcc-mingw-w64-base/copyright "$folder/licenses/mingw-w64-runtime/gcc-copyright.txt"
    cp /usr/share/doc/mingw-w64-common/copyright "$folder/licenses/mingw-w64-runtime/mingw-w64-copyright.txt"
}

# nsis_file_lists <folder> <install list> <uninstall list>: NSIS lines that
# install exactly the folder's files and remove exactly those again, so that
# the uninstaller never deletes anything it did not put there.
nsis_file_lists() {
    local folder=$1 install=$2 uninstall=$3 dir file
    : >"$install"
    : >"$uninstall"
    while IFS= read -r dir; do
        local windows_dir=${dir//\//\\}
        echo "SetOutPath \"\$INSTDIR${windows_dir:+\\$windows_dir}\"" >>"$install"
        while IFS= read -r file; do
            echo "File \"$folder/$dir${dir:+/}$file\"" >>"$install"
            echo "Delete \"\$INSTDIR\\${windows_dir:+$windows_dir\\}$file\"" >>"$uninstall"
        done < <(find "$folder/$dir" -maxdepth 1 -type f -printf '%f\n' | sort)
    done < <(cd "$folder" && find . -type d -printf '%P\n' | sort)
    # Folders last, deepest first; RMDir leaves a folder that still holds files.
    while IFS= read -r dir; do
        [[ -n $dir ]] && echo "RMDir \"\$INSTDIR\\${dir//\//\\}\"" >>"$uninstall"
    done < <(cd "$folder" && find . -mindepth 1 -type d -printf '%P\n' | sort -r)
}

# package_windows_program: the zip of the portable folder and the installer.
package_windows_program() {
    local version name folder
    version=$(windows_program_version)
    name="Huesnap-$version-windows-x64"
    folder="$windows_build_dir/$name"
    deploy_windows_program "$folder"

    rm -f "$windows_build_dir/$name.zip"
    (cd "$windows_build_dir" && zip -q -r -X "$name.zip" "$name")

    nsis_file_lists "$folder" "$windows_build_dir/install-files.nsh" "$windows_build_dir/uninstall-files.nsh"
    local installer="$windows_build_dir/Huesnap-$version-setup.exe"
    rm -f "$installer"
    makensis -V2 -NOCD \
        -DVERSION="$version" \
        -DOUTFILE="$installer" \
        -DICON="$repo_root/resources/huesnap.ico" \
        -DINSTALL_FILES="$windows_build_dir/install-files.nsh" \
        -DUNINSTALL_FILES="$windows_build_dir/uninstall-files.nsh" \
        "$repo_root/packaging/windows/huesnap.nsi"
    log "Windows download: ${windows_build_dir#"$repo_root"/}/$name.zip ($(du -h "$windows_build_dir/$name.zip" | cut -f1)), ${installer#"$repo_root"/} ($(du -h "$installer" | cut -f1))"
}

#!/usr/bin/env bash
# Installs the Windows cross tools (MinGW-w64, Wine, Xvfb) and builds Qt for x86-64 Windows from
# Debian's own qt6-base source, the same version as the host Qt so that the host's moc, rcc and uic
# serve the cross build. The result goes to a fixed place outside any clone (WYN_WINDOWS_QT,
# default /opt/wyn/qt6-mingw-6.4.2), so that later runs on the same machine reuse it.
#
# Run it (`bash scripts/windows/qt.sh`) or source it and call windows_qt_ensure. A stamp file,
# written last, marks a complete install; a build that stopped half-way has none and is redone
# from scratch. WYN_WINDOWS_QT_JOBS sets the parallel jobs (default: the cores, at most 8).

: "${WYN_WINDOWS_QT:=/opt/wyn/qt6-mingw-6.4.2}"
export WYN_WINDOWS_QT

WINDOWS_QT_VERSION=6.4.2
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 xvfb x11-apps
    cmake ninja-build perl python3 dpkg-dev qt6-base-dev qt6-base-dev-tools
    googletest xdotool libx11-6 libxtst6 fonts-liberation fonts-dejavu-core)

# What the install is built from and with: a stamp of another recipe is not trusted.
windows_qt_recipe() {
    cat <<EOF
qt6-base $(dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null)
$(x86_64-w64-mingw32-g++-posix --version 2>/dev/null | head -1)
modules Core Gui Widgets Network Test
options ${WINDOWS_QT_OPTIONS[*]}
EOF
}

WINDOWS_QT_OPTIONS=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    # The dfsg source has no wintab headers; the programs draw without OpenGL or Vulkan.
    # (dynamicgl does not follow opengl off by itself in 6.4.)
    -DFEATURE_tabletevent=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF
    # Only Core, Gui, Widgets, Network and Test are wanted.
    -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_dbus=OFF
    -DFEATURE_androiddeployqt=OFF
    # Nothing of the host's may leak in: the bundled third-party code, no pkg-config, no zstd,
    # and TLS through Windows' own Schannel rather than OpenSSL.
    -DFEATURE_pkg_config=OFF -DFEATURE_zstd=OFF -DINPUT_openssl=no
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF
    -DFEATURE_system_textmarkdownreader=OFF
)

# The files without which the install is not one.
windows_qt_complete() {
    local p="$WYN_WINDOWS_QT" f
    for f in .wyn-complete share/wyn/mingw-w64-x86_64-compiler.cmake bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Network.dll \
        bin/Qt6Test.dll plugins/platforms/qwindows.dll lib/cmake/Qt6/Qt6Config.cmake; do
        [ -f "$p/$f" ] || return 1
    done
    [ "$(sed -n '/^recipe:/,$p' "$p/.wyn-complete" | tail -n +2)" = "$(windows_qt_recipe)" ]
}

# Adds deb-src entries for the Debian suites of this release that apt already uses, so that
# apt-get source finds qt6-base. Other vendors' repositories are left alone.
windows_qt_add_deb_src() {
    local list=/etc/apt/sources.list.d/wyn-deb-src.sources
    python3 - "$list" <<'EOF'
import glob, re, sys
codename = dict(l.strip().split("=", 1) for l in open("/etc/os-release") if "=" in l).get(
    "VERSION_CODENAME", "").strip('"')
out = []
def ours(suites):
    return [s for s in suites if codename and (s == codename or s.startswith(codename + "-"))]
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    if path == sys.argv[1]:
        continue
    for stanza in re.split(r"\n\s*\n", open(path).read()):
        fields, key = {}, None
        for line in stanza.splitlines():
            if line.startswith("#") or not line.strip():
                continue
            if line[0] in " \t" and key:
                fields[key] += "\n" + line
                continue
            key, _, value = line.partition(":")
            key = key.strip()
            fields[key] = value.strip()
        types = fields.get("Types", "").split()
        suites = ours(fields.get("Suites", "").split())
        if "deb" not in types or "deb-src" in types or not suites:
            continue
        if fields.get("Enabled", "yes").lower() == "no":
            continue
        fields["Types"] = "deb-src"
        fields["Suites"] = " ".join(suites)
        out.append("\n".join(f"{k}: {v}" for k, v in fields.items()))
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        lines = open(path).read().splitlines()
    except FileNotFoundError:
        continue
    for line in lines:
        words = line.split("#", 1)[0].split()
        if not words or words[0] != "deb":
            continue
        rest = words[1:]
        opts = []
        if rest and rest[0].startswith("["):
            while rest and not rest[0].endswith("]"):
                opts.append(rest.pop(0))
            opts.append(rest.pop(0))
        if len(rest) >= 2 and ours([rest[1]]):
            out.append("# one-line form\nTypes: deb-src\nURIs: %s\nSuites: %s\nComponents: %s"
                       % (rest[0], rest[1], " ".join(rest[2:])))
if not out:
    sys.exit("no Debian deb entry for '%s' found in /etc/apt/sources.list*" % codename)
open(sys.argv[1], "w").write("# Debian's source packages of this release, for the Windows Qt (scripts/windows/qt.sh).\n"
                             + "\n\n".join(out) + "\n")
EOF
}

windows_qt_build() (
    set -euo pipefail
    local prefix="$WYN_WINDOWS_QT" work="$WYN_WINDOWS_QT.work"
    local jobs="${WYN_WINDOWS_QT_JOBS:-$(nproc)}"
    [ "$jobs" -gt 8 ] && jobs=8
    local started=$SECONDS

    # A half-done install or build is not trusted. A folder that is not ours stays untouched.
    case "$prefix" in /?*) ;; *) echo "windows qt: WYN_WINDOWS_QT must be an absolute path" >&2; exit 1 ;; esac
    if [ -d "$prefix" ] && [ -n "$(ls -A "$prefix")" ] && [ ! -e "$prefix/.wyn-complete" ] &&
        [ ! -e "$prefix/share/wyn/mingw-w64-x86_64-compiler.cmake" ]; then
        echo "windows qt: $prefix holds something else; not removing it" >&2
        exit 1
    fi
    rm -rf "$prefix" "$work"
    mkdir -p "$work"
    cd "$work"

    local version
    version="$(dpkg-query -W -f='${source:Version}' qt6-base-dev)"
    case "$version" in "$WINDOWS_QT_VERSION"*) ;; *)
        echo "windows qt: the host Qt is $version, not $WINDOWS_QT_VERSION" >&2; exit 1 ;;
    esac
    if ! apt-cache showsrc qt6-base 2>/dev/null | grep -qx "Version: $version"; then
        windows_qt_add_deb_src
        apt-get update -qq
    fi
    # As root apt downloads without its sandbox user; the warning about that says nothing more.
    apt-get source -qq --only-source "qt6-base=$version" >source.log 2>&1 || {
        cat source.log >&2; exit 1; }
    local src
    src="$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -1)"
    [ -f "$src/CMakeLists.txt" ] || { echo "windows qt: no source in $work" >&2; exit 1; }

    # The compiler's toolchain file stays with the install: Qt's own qt.toolchain.cmake loads it.
    local toolchain="$prefix/share/wyn/mingw-w64-x86_64-compiler.cmake"
    mkdir -p "$(dirname "$toolchain")"
    cat >"$toolchain" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
    cmake -S "$src" -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        "${WINDOWS_QT_OPTIONS[@]}" >configure.log 2>&1 || {
        tail -60 configure.log >&2; exit 1; }
    local t_configured=$SECONDS
    cmake --build build --parallel "$jobs" >build.log 2>&1 || { tail -60 build.log >&2; exit 1; }
    local t_built=$SECONDS
    cmake --install build >install.log 2>&1 || { tail -30 install.log >&2; exit 1; }

    local size
    size="$(du -sm "$prefix" | cut -f1)"
    {
        echo "built: $(date -u +%FT%TZ) with $jobs jobs on $(nproc) cores:" \
            "fetch+configure $((t_configured - started)) s, build $((t_built - t_configured)) s," \
            "all $((SECONDS - started)) s; installed ${size} MB"
        echo "recipe:"
        windows_qt_recipe
    } >"$prefix/.wyn-complete.tmp"
    mv "$prefix/.wyn-complete.tmp" "$prefix/.wyn-complete"
    [ "${WYN_WINDOWS_QT_KEEP_WORK:-0}" = 1 ] || rm -rf "$work"
    echo "windows qt: $(head -1 "$prefix/.wyn-complete")"
)

# Installs the packages and builds Qt unless a complete install is already there.
windows_qt_ensure() (
    set -euo pipefail
    . "$(dirname "${BASH_SOURCE[0]}")/../deps.sh"
    install_missing "${WINDOWS_PACKAGES[@]}"
    mkdir -p "$(dirname "$WYN_WINDOWS_QT")"
    # One build at a time per install place; a second run waits and then finds it complete.
    exec 9>"$WYN_WINDOWS_QT.lock"
    flock 9
    if windows_qt_complete; then
        echo "windows qt: reusing $WYN_WINDOWS_QT ($(head -1 "$WYN_WINDOWS_QT/.wyn-complete"))"
        return 0
    fi
    windows_qt_build
    windows_qt_complete || { echo "windows qt: install in $WYN_WINDOWS_QT is incomplete" >&2; exit 1; }
)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    windows_qt_ensure
    exit
fi

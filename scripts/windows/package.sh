#!/usr/bin/env bash
# Makes the Windows package: build/windows/package/WynHTTPXMLPost-<version>-win64.zip, a folder to
# unzip and run on a Windows machine without Qt. It holds both programs (stripped), the Qt DLLs
# and plugins they load, the MinGW runtime DLLs, a qt.conf that keeps Qt inside the folder, and
# the licences of what it ships.
#
#   bash scripts/windows/package.sh [BUILD]   BUILD: a cross build folder (default build/windows,
#                                             made first by scripts/windows/build.sh when missing)
#
# The DLLs are found by walking the import tables of the programs and of every DLL taken, so a
# DLL is shipped exactly when something in the folder loads it. The system's own DLLs (KERNEL32,
# USER32, ...) are left to the system. The result's path is printed last.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$here/build/windows}"
[ $# -gt 0 ] && shift
: "${WYN_WINDOWS_QT:=/opt/wyn/qt6-mingw-6.4.2}"
if [ ! -f "$build/app/WynHTTPXMLPost.exe" ] || [ ! -f "$build/app/wynpost.exe" ]; then
    bash "$here/scripts/windows/build.sh" "$build"
fi
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "package: no project version in $build/CMakeCache.txt" >&2; exit 1; }

out="$here/build/windows/package"
name="WynHTTPXMLPost-$version-win64"
stage="$out/$name"
rm -rf "$stage" "$out/$name.zip"
mkdir -p "$stage/platforms"

objdump=x86_64-w64-mingw32-objdump
strip=x86_64-w64-mingw32-strip
# Where the DLLs the programs load may come from: the Windows Qt and the compiler's runtime.
search=("$WYN_WINDOWS_QT/bin")
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    path="$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")"
    [ -f "$path" ] && search+=("$(dirname "$(realpath "$path")")")
done

imports() { "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
# Windows names DLLs without regard to letter case.
find_dll() {
    local d f name want="${1,,}"
    for d in "${search[@]}"; do
        for f in "$d"/*.dll "$d"/*.DLL; do
            name="${f##*/}"
            [ -f "$f" ] && [ "${name,,}" = "$want" ] || continue
            printf '%s\n' "$f"
            return 0
        done
    done
    return 1
}

# The programs and the platform plugin: the window draws through qwindows; no image format
# plugin is needed (the icon is PNG, built into Qt Gui), nor a style plugin (the window's style
# is its own, over Fusion).
cp "$build/app/WynHTTPXMLPost.exe" "$build/app/wynpost.exe" "$stage/"
cp "$WYN_WINDOWS_QT/plugins/platforms/qwindows.dll" "$stage/platforms/"
queue=("$stage/WynHTTPXMLPost.exe" "$stage/wynpost.exe" "$stage/platforms/qwindows.dll")
declare -A taken=()
while [ ${#queue[@]} -gt 0 ]; do
    file="${queue[0]}"
    queue=("${queue[@]:1}")
    while IFS= read -r dll; do
        key="${dll,,}"
        [ -n "${taken[$key]:-}" ] && continue
        taken[$key]=1
        if src="$(find_dll "$dll")"; then
            cp "$src" "$stage/"
            queue+=("$stage/${src##*/}")
        fi
    done < <(imports "$file")
done
# Debug information stays in the build; the package carries the code.
for f in "$stage"/*.exe "$stage"/*.dll "$stage"/platforms/*.dll; do "$strip" --strip-debug "$f"; done

# Qt looks for its plugins in the folder itself and nowhere else.
printf '[Paths]\nPrefix = .\nPlugins = .\n' >"$stage/qt.conf"
cp "$here/LICENSE" "$stage/LICENSE.txt"
mkdir -p "$stage/licenses"
cp /usr/share/doc/qt6-base-dev/copyright "$stage/licenses/Qt.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/GCC-runtime.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$stage/licenses/MinGW-w64.txt"
cat >"$stage/README.txt" <<TEXT
Wyn HTML XML Post $version for 64-bit Windows

WynHTTPXMLPost.exe is the window; wynpost.exe posts saved slots from the command line
(wynpost --help). Both run from this folder as it is: it holds the Qt $(basename "$WYN_WINDOWS_QT" | sed 's/.*-//')
libraries and the MinGW-w64 runtime they need. The slot files are kept in the folder the
window is started in; the host substitution base beside WynHTTPXMLPost.exe; the window's
place and size under HKEY_CURRENT_USER\\SOFTWARE\\keLdor\\WynHTTPXMLPost\\Form1.

HTTPS is not available in this build yet.
TEXT
sed -i 's/$/\r/' "$stage/README.txt"

(cd "$out" && python3 - "$name" <<'PY'
import os, sys, zipfile
name = sys.argv[1]
with zipfile.ZipFile(name + ".zip", "w", zipfile.ZIP_DEFLATED) as z:
    for root, dirs, files in os.walk(name):
        dirs.sort()
        for f in sorted(files):
            z.write(os.path.join(root, f))
PY
)
echo "$out/$name.zip"

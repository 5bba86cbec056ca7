#!/usr/bin/env bash
# The Windows stage of ./test.sh: the cross compiler, Wine and the Windows Qt (built once per
# machine, scripts/windows/qt.sh), then both programs and the tests cross-built into
# build/windows-test with GoogleTest from Debian's source, the suite run under Wine on an Xvfb
# display of its own with a Wine prefix of its own, and the package made and checked from a
# fresh prefix (scripts/windows/package.sh, scripts/windows/package_check.py).
#
# WYN_JOBS sets the parallel jobs of the build and of ctest (default: the cores). Each phase's
# time is printed at the end, for the README's figures.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
jobs="${WYN_JOBS:-$(nproc)}"
started=$SECONDS
times=()
mark() { times+=("$1 $((SECONDS - ${2})) s"); }

. "$here/scripts/windows/qt.sh"
t=$SECONDS
windows_qt_ensure
mark "windows qt (install or reuse)" "$t"

build="$here/build/windows-test"
t=$SECONDS
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DWYN_WERROR=ON \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$here/scripts/windows/wine-run.sh" >/dev/null
cmake --build "$build" --parallel "$jobs"
mark "cross build" "$t"

. "$here/scripts/windows/wine-env.sh"
xvfb_pid=""
cleanup() {
    windows_wine_stop
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    return 0
}
trap cleanup EXIT
# An X display of the stage's own: the window draws through Wine's X11 driver.
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&3
read -r display <&3 || true
[ -n "$display" ] || { echo "windows: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

t=$SECONDS
rm -rf "$build/wine"
windows_wine_env "$build/wine"
# One server for the whole run, so that each test's process starts quickly; the first program
# of a prefix starts Wine's own services, which would hold a test's output pipe open.
wineserver -p
if [ -x /usr/lib/wine/wine64 ]; then wine=/usr/lib/wine/wine64; else wine=wine; fi
"$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
mark "wine prefix" "$t"

t=$SECONDS
# A case that fails is run once more before it counts: under Wine, with many jobs at once, an
# off-screen mouse case has failed once in many runs for Wine's own timing (seen with the track
# bar); a fault of ours fails both runs.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --repeat until-pass:2
mark "tests under wine" "$t"

t=$SECONDS
windows_wine_stop
zip="$(bash "$here/scripts/windows/package.sh" "$build" | tail -1)"
python3 "$here/scripts/windows/package_check.py" "$zip"
mark "package and its check" "$t"

echo "windows stage: $((SECONDS - started)) s with $jobs jobs on $(nproc) cores"
printf '  %s\n' "${times[@]}"

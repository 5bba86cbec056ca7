#!/usr/bin/env bash
# Cross-builds both programs for x86-64 Windows into build/windows (or the folder given), after
# making sure the Windows Qt is there (scripts/windows/qt.sh). Extra arguments go to CMake's
# configure step, e.g. -DBUILD_TESTING=ON. WYN_JOBS sets the parallel jobs.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
. "$here/scripts/windows/qt.sh"
windows_qt_ensure

build="${1:-$here/build/windows}"
[ $# -gt 0 ] && shift
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF "$@" >/dev/null
cmake --build "$build" ${WYN_JOBS:+--parallel "$WYN_JOBS"}

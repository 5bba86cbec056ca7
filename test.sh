#!/usr/bin/env bash
# Builds the program and its tests and runs every test, headless.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/scripts/deps.sh"
install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build="$here/build/test"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DWYN_WERROR=ON >/dev/null
cmake --build "$build"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

# Desktop stage: the real executable on Xvfb, with openbox and without a window manager, driven
# by X input; what only a real display shows. WYN_SKIP_DESKTOP=1 leaves this stage out.
if [ "${WYN_SKIP_DESKTOP:-0}" != 1 ]; then
    install_missing "${DESKTOP_PACKAGES[@]}"
    python3 "$here/tests/desktop/run.py" "$build/app/WynHTTPXMLPost"
fi
export QT_QPA_PLATFORM=offscreen

# Sanitizer stage: the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer. Any
# finding, a leak included, fails its test. WYN_SKIP_SANITIZERS=1 leaves this stage out.
if [ "${WYN_SKIP_SANITIZERS:-0}" != 1 ]; then
    asan="$here/build/asan"
    cmake -S "$here" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
        -DWYN_SANITIZE=ON -DWYN_WERROR=ON >/dev/null
    cmake --build "$asan"
    ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1" \
    LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        ctest --test-dir "$asan" --output-on-failure -j "$(nproc)"
fi

# Windows stage: both programs and the suite cross-built for x86-64 Windows (MinGW-w64, Qt built
# once per machine from Debian's source), the suite run under Wine on Xvfb, and the package made
# and checked from a fresh Wine prefix. WYN_SKIP_WINDOWS=1 leaves this stage out.
if [ "${WYN_SKIP_WINDOWS:-0}" != 1 ]; then
    unset QT_QPA_PLATFORM
    bash "$here/scripts/windows/test.sh"
fi

#!/usr/bin/env bash
# Runs a Windows program under Wine: the emulator of the cross build's tests. The Wine prefix, the
# DLL folders and the plugins come from the environment (scripts/windows/wine-env.sh), which the
# Windows stage exports; without them, a prefix of the build folder's own is set up first.
if [ -z "${WINEPREFIX:-}" ] || [ -z "${WINEPATH:-}" ]; then
    here="$(cd "$(dirname "$0")" && pwd)"
    # shellcheck source=/dev/null
    . "$here/wine-env.sh"
    windows_wine_env "${WYN_WINE_PREFIX:-$here/../../build/windows-test/wine}"
fi
if [ -x /usr/lib/wine/wine64 ]; then exec /usr/lib/wine/wine64 "$@"; fi
exec wine "$@"

# Sourced: sets up Wine for the cross-built programs. windows_wine_env PREFIX_DIR exports a Wine
# prefix of its own in PREFIX_DIR (made with wineboot -i on first use), silent Wine, and the Qt
# and MinGW runtime DLL folders, so that `wine64 prog.exe` finds what it loads. Qt finds its
# plugins from the place of its own DLLs; Wine hands no QT_ variable to Windows programs, so the
# environment cannot point them elsewhere. windows_wine_stop ends that prefix's wineserver only.
: "${WYN_WINDOWS_QT:=/opt/wyn/qt6-mingw-6.4.2}"

windows_wine_env() {
    local prefix="$1" dirs="" dll
    export WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
    for dll in libstdc++-6.dll libwinpthread-1.dll; do
        dll="$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")"
        dll="$(dirname "$(realpath "$dll")")"
        case ";$dirs;" in *";$dll;"*) ;; *) dirs="${dirs:+$dirs;}$dll" ;; esac
    done
    # WINEPATH takes Windows paths; Wine maps / to Z:\.
    export WINEPATH="$(winepath_of "$WYN_WINDOWS_QT/bin");$(
        IFS=';'; for d in $dirs; do printf '%s;' "$(winepath_of "$d")"; done)"
    export WINEPATH="${WINEPATH%;}"
    if [ ! -f "$prefix/system.reg" ]; then
        mkdir -p "$prefix"
        wineboot -i >/dev/null 2>&1
        wineserver -w
    fi
}

winepath_of() { printf 'Z:%s' "${1//\//\\}"; }

windows_wine_stop() { [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true; }

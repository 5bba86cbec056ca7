# Installs the Debian packages named in the arguments that are not installed yet.
# Sourced by run.sh and test.sh; uses sudo when not root.
install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libxcb1-dev libssl-dev
    fonts-dejavu-core fonts-liberation)
# The format check of .ci/run.
LINT_PACKAGES=(clang-format-14 git)
# nginx-light, its stream module and openssl: the TLS servers and certificates of the TLS tests;
# tinyproxy: the real proxy of the proxy tests; strace watches the saves' system calls; xmllint
# (libxml2) reads the JUnit report as CI servers do; Qt's private Gui headers: the tests switch
# accessibility on off-screen to stand for a screen reader.
TEST_PACKAGES=(libgtest-dev libgmock-dev python3 desktop-file-utils appstream groff-base nginx-light
    libnginx-mod-stream openssl tinyproxy strace libxml2-utils qt6-base-private-dev)
# bench/run.sh: Google Benchmark, the wire references and servers (openssl for the https
# figures' certificates), and an X server for the idle
# memory on a real display.
BENCH_PACKAGES=(libbenchmark-dev hyperfine nginx-light curl openssl python3 procps time xvfb libxcb-cursor0)
# The desktop stage: an X server, a window manager, X input and inspection tools, the xcb
# plugin's cursor library and fonts; Wayland compositors (headless sway, weston on the X server)
# and Qt's Wayland plugin.
DESKTOP_PACKAGES=(xvfb openbox xdotool x11-utils x11-xserver-utils libxcb-cursor0 libx11-6 libxtst6 fontconfig fonts-liberation
    sway weston xwayland qt6-wayland util-linux)

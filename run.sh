#!/usr/bin/env bash
# Builds the program and starts the window in the current working directory.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/scripts/deps.sh"
install_missing "${BUILD_PACKAGES[@]}"
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWYN_BUILD_TESTS=OFF >/dev/null
cmake --build "$here/build/release" --target WynHTTPXMLPost
exec "$here/build/release/app/WynHTTPXMLPost" "$@"

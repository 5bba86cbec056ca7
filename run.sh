#!/usr/bin/env bash
# Builds both programs (the window and wynpost) and starts the window in the current working directory.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/scripts/deps.sh"
install_missing "${BUILD_PACKAGES[@]}"
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$here/build/release" --target WynHTTPXMLPost wynpost
exec "$here/build/release/app/WynHTTPXMLPost" "$@"

#!/usr/bin/env bash
# Fails when a C++ source of the checkout differs from what .clang-format makes of it, naming the
# files and the command that mends them.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/scripts/deps.sh"
install_missing "${LINT_PACKAGES[@]}"
cd "$here"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
bad=()
for f in "${files[@]}"; do
    clang-format-14 --style=file "$f" | cmp -s - "$f" || bad+=("$f")
done
if [ ${#bad[@]} -ne 0 ]; then
    echo "These files are not formatted as .clang-format says:"
    printf '  %s\n' "${bad[@]}"
    echo "Mend them with: clang-format-14 -i ${bad[*]}"
    exit 1
fi
echo "Format: ${#files[@]} files as .clang-format says."

#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs one of them for a given time:
#   fuzz/run.sh TARGET SECONDS      TARGET: reply_reader, http_url, text_file, comma_field,
#                                   xml_format, cookie_jar, line_diff, junit_report
# The seeds in fuzz/corpus/TARGET are read, new inputs go to build/fuzz/corpus/TARGET, and a
# crash, hang, leak or oversized allocation is written to build/fuzz/artifacts/TARGET/.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
targets=(reply_reader http_url text_file comma_field xml_format cookie_jar line_diff junit_report)
if [ $# -ne 2 ] || [[ ! " ${targets[*]} " == *" $1 "* ]] || [[ ! "$2" =~ ^[0-9]+$ ]]; then
    echo "usage: fuzz/run.sh TARGET SECONDS   (TARGET: ${targets[*]})" >&2
    exit 2
fi
target="$1"
seconds="$2"

. "$here/scripts/deps.sh"
install_missing "${BUILD_PACKAGES[@]}" clang-14 libclang-rt-14-dev
build="${WYN_FUZZ_BUILD:-$here/build/fuzz}"
# Several targets may run at once: configure and build under a lock.
mkdir -p "$build"
(
    flock 9
    [ -f "$build/build.ninja" ] ||
        cmake -S "$here/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
    cmake --build "$build" --target "fuzz_$target"
) 9>"$build/.lock"

corpus="$build/corpus/$target"
artifacts="$build/artifacts/$target"
mkdir -p "$corpus" "$artifacts"
# Replies need room for a line past the 16384-character limit; the other inputs are short texts.
max_len=8192
[ "$target" = reply_reader ] && max_len=40000
# The allocation limit is far above anything an input of max_len bytes may need, so a buffer sized
# from an announced length shows up as a crash.
exec "$build/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=1024 -malloc_limit_mb=64 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "$here/fuzz/corpus/$target"

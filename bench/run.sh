#!/usr/bin/env bash
# The performance figures in one command: installs what it needs from Debian, builds in Release
# (build/bench), serves the replies from nginx on 127.0.0.1, measures every figure side by side
# with its reference in the same run, and prints the table (also kept in build/bench/results/).
#
#   bench/run.sh            RUNS=N bench/run.sh  (paired runs per figure, default 7)
#   PARTS=p1,https bench/run.sh   (only those parts: p1 p2 p3 p4 p5 p6 micro https)
#
# Nothing here is part of the test suite; the numbers live only in the benchmarks and the README.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
install_missing "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"

runs="${RUNS:-7}"
parts="${PARTS:-all}"
want() { [ "$parts" = all ] || [[ ",$parts," == *",$1,"* ]]; }
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWYN_BUILD_BENCH=ON -DBUILD_TESTING=OFF \
    >/dev/null
cmake --build "$build" --target wynpost wyn_text_bench wyn_strip wyn_window_bench wyn_start_window wyn_start_bare
bin="$build/bench"
wynpost="$build/app/wynpost"
results="$build/results"
rm -rf "$results"
mkdir -p "$results"

work="$(mktemp -d /tmp/wynbench.XXXXXX)"
chmod 755 "$work"
nginx_pid=""
drip_pid=""
cleanup() {
    # Only the servers this script started, by their ids.
    if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; fi
    if [ -n "$drip_pid" ]; then kill "$drip_pid" 2>/dev/null || true; fi
    rm -rf "$work"
    if [ -n "${shm:-}" ]; then rm -rf "$shm"; fi
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

echo "== replies"
mkdir -p "$work/www"
chmod 755 "$work/www"
for entry in 1k:1024 1m:1048576 10m:10485760 100m:104857600; do
    python3 "$root/bench/make_reply.py" "${entry#*:}" "$work/www/r${entry%%:*}.xml"
done
# Replies of one line, as minified XML comes.
for entry in 1m:1048576 10m:10485760; do
    python3 "$root/bench/make_reply.py" "${entry#*:}" "$work/www/r${entry%%:*}_line.xml" --one-line
done
# 1 GB as ten copies of the 100 MB reply: the same lines, without building it in memory.
for _ in $(seq 10); do cat "$work/www/r100m.xml"; done >"$work/www/r1g.xml"
chmod 644 "$work/www/"*.xml
ls -l "$work/www"

echo "== a test CA and a certificate for 127.0.0.1, trusted through SSL_CERT_DIR (wynpost) and --cacert (curl)"
tls="$work/tls"
mkdir -p "$tls/trust"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$tls/ca.key" -out "$tls/ca.pem" \
    -days 2 -subj "/CN=Wyn Bench CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$tls/server.key" -out "$tls/server.csr" \
    -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    >"$tls/server.ext"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
    -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null
cp "$tls/ca.pem" "$tls/trust/"
openssl rehash "$tls/trust"
chmod -R a+rX "$tls"

echo "== nginx on 127.0.0.1"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port="$(free_port)"
tls_port="$(free_port)"
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes 2;
error_log $work/nginx/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 256; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    types { text/xml xml; }
    server {
        listen 127.0.0.1:$port;
        root $work/www;
        # The static module refuses POST with 405; this turns that into the file itself.
        location / { error_page 405 =200 \$uri; }
    }
    server {
        listen 127.0.0.1:$tls_port ssl;
        ssl_certificate $tls/server.pem;
        ssl_certificate_key $tls/server.key;
        ssl_protocols TLSv1.2 TLSv1.3;
        root $work/www;
        location / { error_page 405 =200 \$uri; }
    }
}
EOF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" -g 'daemon on;'
for _ in $(seq 50); do
    [ -s "$work/nginx/nginx.pid" ] && curl -s -o /dev/null -X POST --data-binary x "http://127.0.0.1:$port/r1k.xml" && break
    sleep 0.1
done
nginx_pid="$(cat "$work/nginx/nginx.pid")"
base="http://127.0.0.1:$port"
tls_base="https://127.0.0.1:$tls_port"

if want p1; then
echo "== P1 wire: wynpost against curl, whole process, in pairs with a sync before each run"
p1() {  # SIZE FOLDER RESULT
    local size="$1" d="$2"
    stat -c %s "$work/www/r$size.xml" >"$results/$3.bytes"
    python3 "$root/bench/paired.py" "$runs" "$results/$3.json" wynpost "$d/HTTPXML_00_Response.xml" \
        curl "$d/curl.out" -- "$wynpost --dir $d --quiet 0" \
        -- "curl --http1.0 -s -o $d/curl.out --data-binary @$d/HTTPXML_00_Request.xml $base/r$size.xml"
}
for size in 1k 10m 100m 1g; do
    d="$work/p1_$size"
    mkdir -p "$d"
    printf '%s\r\n' "$base/r$size.xml" >"$d/HTTPXML_00_URL.txt"
    printf '<request/>' >"$d/HTTPXML_00_Request.xml"
    p1 "$size" "$d" "p1_$size"
done
# The same with the slot folder in memory (tmpfs), without the disk's part in the file's durable save.
shm="$(mktemp -d /dev/shm/wynbench.XXXXXX)"
for size in 10m; do
    d="$shm/p1_$size"
    mkdir -p "$d"
    cp "$work/p1_$size/HTTPXML_00_URL.txt" "$work/p1_$size/HTTPXML_00_Request.xml" "$d/"
    p1 "$size" "$d" "p1_${size}_tmpfs"
done
# The server alone: the same reply to curl thrown away, to show nginx is not what limits the clients.
hyperfine -N --style basic --warmup 2 --runs "$runs" --export-json "$results/server_100m.json" \
    -n server "curl --http1.0 -s -o /dev/null --data-binary x $base/r100m.xml"
fi

if want p2; then
echo "== P2 show: post again over the shown reply, and from an emptied editor, against setPlainText;"
echo "   slot load, Save, Stop, slot change and typing with a large reply"
for size in 1m 10m 100m 1m_line 10m_line; do
    "$bin/wyn_window_bench" show "$base/r$size.xml" "$runs" >"$results/p2_$size.json"
    head -c 400 "$results/p2_$size.json"
    echo
done
# The working folder in memory: the window's durable saves without the disk.
TMPDIR="$shm" "$bin/wyn_window_bench" show "$base/r1m.xml" "$runs" >"$results/p2_1m_tmpfs.json"
fi

if want p3; then
echo "== P3 responsiveness: a reply dripped one byte every 50 ms"
python3 "$root/bench/drip_server.py" "$work/drip.port" 40 &
drip_pid=$!
for _ in $(seq 50); do [ -s "$work/drip.port" ] && break; sleep 0.1; done
"$bin/wyn_window_bench" drip "http://127.0.0.1:$(cat "$work/drip.port")/drip" >"$results/p3.json"
cat "$results/p3.json"
fi

if want p4; then
echo "== P4 memory: idle, and the peak over two posts (the second over the first reply)"
"$bin/wyn_window_bench" memory "$base/r100m.xml" >"$results/p4.json"
cat "$results/p4.json"
"$bin/wyn_window_bench" memory "$base/r10m_line.xml" >"$results/p4_10m_line.json"
cat "$results/p4_10m_line.json"
# Idle on a real X server (Xvfb), where Qt also loads its X11 and font parts.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96 -nolisten tcp" \
    "$bin/wyn_window_bench" idle >"$results/p4_idle_xvfb.json"
cat "$results/p4_idle_xvfb.json"
# The floors: a bare Qt Widgets window, empty and with one label, idle on both platforms.
for variant in bare:"" bare_text:--text; do
    "$bin/wyn_start_bare" --idle ${variant#*:} >"$results/p4_${variant%%:*}_offscreen.json"
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96 -nolisten tcp" \
        "$bin/wyn_start_bare" --idle ${variant#*:} >"$results/p4_${variant%%:*}_xvfb.json"
    cat "$results/p4_${variant%%:*}_offscreen.json" "$results/p4_${variant%%:*}_xvfb.json"
done
fi

if want p5; then
echo "== P5 start-up to first paint (both leave there): the window against a bare Qt Widgets program"
mkdir -p "$work/start/config"
(
    cd "$work/start"
    XDG_CONFIG_HOME="$work/start/config" python3 "$root/bench/paired.py" $((runs * 3)) "$results/p5.json" \
        window - bare - -- "$bin/wyn_start_window" -- "$bin/wyn_start_bare"
    # The floor of any window that draws text: the bare window with one label, against the empty one.
    python3 "$root/bench/paired.py" $((runs * 3)) "$results/p5_text.json" \
        text - bare - -- "$bin/wyn_start_bare --text" -- "$bin/wyn_start_bare"
)
fi

if want p6; then
echo "== P6 blank-line removal: wyn_strip against grep, whole process, same output"
for size in 10m 100m; do
    in="$work/www/r$size.xml"
    hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$results/p6_$size.json" \
        -n wyn_strip "$bin/wyn_strip $in > $work/strip_$size.out" \
        -n grep "LC_ALL=C grep -v '^[[:space:]]*\$' $in > $work/grep_$size.out"
    cmp "$work/strip_$size.out" "$work/grep_$size.out"
done
fi

if want micro; then
echo "== micro-benchmarks"
"$bin/wyn_text_bench" --benchmark_format=json --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    >"$results/micro.json"
fi

if want https; then
echo "== P7 https: wynpost against curl on the same nginx over TLS, whole process, in pairs; then the"
echo "   first https post against a plain one (the TLS module's load and the handshake)"
# wynpost trusts the test CA as a system store, through OpenSSL's variable; curl by --cacert. An
# SSL_CERT_FILE of the environment (some set it to the whole bundle) would be parsed on the first
# connection, as asked: left out, as on a desktop's default.
export SSL_CERT_DIR="$tls/trust"
ssl_cert_file="${SSL_CERT_FILE-}"
unset SSL_CERT_FILE
for size in 1k 10m 100m; do
    d="$work/p7_$size"
    mkdir -p "$d"
    printf '%s\r\n' "$tls_base/r$size.xml" >"$d/HTTPXML_00_URL.txt"
    printf '<request/>' >"$d/HTTPXML_00_Request.xml"
    stat -c %s "$work/www/r$size.xml" >"$results/p7_$size.bytes"
    python3 "$root/bench/paired.py" "$runs" "$results/p7_$size.json" wynpost "$d/HTTPXML_00_Response.xml" \
        curl "$d/curl.out" -- "$wynpost --dir $d --quiet 0" \
        -- "curl --http1.0 -s --cacert $tls/ca.pem -o $d/curl.out --data-binary @$d/HTTPXML_00_Request.xml" \
        "$tls_base/r$size.xml"
done
d="$work/p7_plain_1k"
mkdir -p "$d"
printf '%s\r\n' "$base/r1k.xml" >"$d/HTTPXML_00_URL.txt"
printf '<request/>' >"$d/HTTPXML_00_Request.xml"
python3 "$root/bench/paired.py" "$((runs * 3))" "$results/p7_first.json" https "$work/p7_1k/HTTPXML_00_Response.xml" \
    plain "$d/HTTPXML_00_Response.xml" -- "$wynpost --dir $work/p7_1k --quiet 0" \
    -- "$wynpost --dir $d --quiet 0"
unset SSL_CERT_DIR
if [ -n "$ssl_cert_file" ]; then export SSL_CERT_FILE="$ssl_cert_file"; fi
fi

{
    echo "date: $(date -u +%Y-%m-%d)"
    echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(free -g | awk '/Mem:/ {print $2}') GiB"
    echo "runs: $runs paired runs per figure (P5: $((runs * 3)))"
    echo
    python3 "$root/bench/report.py" "$results"
} | tee "$results/table.md"

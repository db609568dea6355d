#!/usr/bin/env bash
# Companion server figures on this machine, all traffic on 127.0.0.1, bounded in count and time.
#   1. a 1 GB file streamed with curl from the companion and from nginx serving the same file (goal:
#      the companion reaches at least 0.8 of nginx's throughput);
#   2. wrk, 64 keep-alive connections, 10 s on GET /health (goal: >= 20 000 requests/s, p99 <= 5 ms);
#   3. 200 concurrent uploads of 10 MB each: no failure, no file lost, every file byte-identical.
# Usage: run-bench.sh <path to murvane_bench_companion_server> [work dir]
set -euo pipefail
server_bin="$(realpath "$1")"
work="${2:-$(mktemp -d /tmp/murvane-companion-bench-XXXXXX)}"
mkdir -p "$work"
chmod 755 "$work"
music="$work/music"; www="$work/www"
mkdir -p "$music" "$www" "$work/nginx"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

echo "== preparing a 1 GB file"
head -c 1073741824 /dev/urandom > "$music/big.bin"
ln "$music/big.bin" "$www/big.bin"
chmod 644 "$music/big.bin"

"$server_bin" "$music" > "$work/server.out" 2> "$work/server.err" &
pids+=($!)
for _ in $(seq 100); do grep -q '^token ' "$work/server.out" 2>/dev/null && break; sleep 0.05; done
port="$(awk '/^port /{print $2}' "$work/server.out")"
token="$(awk '/^token /{print $2}' "$work/server.out")"
base="http://127.0.0.1:$port"

nginx_port="$(free_port)"
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
$( [ "$(id -u)" = 0 ] && echo "user nobody nogroup;" )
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
    server {
        listen 127.0.0.1:$nginx_port;
        root $www;
    }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
pids+=($!)
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/big.bin" -r 0-0 && break; sleep 0.05; done

speed() { curl -s --max-time 120 -o /dev/null -w '%{speed_download}' "$@"; }
echo "== 1 GB over loopback (bytes/s, best of 3; the file is in the page cache)"
speed -H "Authorization: Bearer $token" "$base/files/big.bin/stream" > /dev/null  # warm the cache
best_companion=0; best_nginx=0
for _ in 1 2 3; do
    c="$(speed -H "Authorization: Bearer $token" "$base/files/big.bin/stream")"
    n="$(speed "http://127.0.0.1:$nginx_port/big.bin")"
    best_companion="$(python3 -c "print(max($best_companion, $c))")"
    best_nginx="$(python3 -c "print(max($best_nginx, $n))")"
done
python3 -c "c=$best_companion; n=$best_nginx; print(f'companion {c/1e6:.0f} MB/s, nginx {n/1e6:.0f} MB/s, ratio {c/n:.2f} (goal >= 0.8)')"

echo "== wrk, 64 keep-alive connections, 10 s, GET /health"
wrk -t4 -c64 -d10s --latency "$base/health" | tee "$work/wrk.txt" | grep -E 'Requests/sec|99%|Non-2xx|Socket errors' || true

echo "== 200 concurrent uploads of 10 MB"
mkdir -p "$work/up"
for i in $(seq 1 200); do head -c 10485760 /dev/urandom > "$work/up/f$i.bin"; done
start=$(date +%s.%N)
seq 1 200 | xargs -P 200 -I{} sh -c \
    "curl -s --max-time 240 -H 'Authorization: Bearer $token' -F 'file=@$work/up/f{}.bin' -F folder=uploads \
     '$base/files/upload' > '$work/up/answer{}.json'"
end=$(date +%s.%N)
failed=0; lost=0; different=0
for i in $(seq 1 200); do
    grep -q "\"filename\":\"uploads/f$i.bin\"" "$work/up/answer$i.json" || failed=$((failed+1))
    if [ ! -f "$music/uploads/f$i.bin" ]; then lost=$((lost+1)); continue; fi
    cmp -s "$work/up/f$i.bin" "$music/uploads/f$i.bin" || different=$((different+1))
done
leftovers=$(find "$music" -name '.upload-*' | wc -l)
python3 -c "print(f'200 uploads in {$end-$start:.2f} s ({200*10.48576/($end-$start):.0f} MB/s): failed $failed, lost $lost, different $different, temporary files left $leftovers')"

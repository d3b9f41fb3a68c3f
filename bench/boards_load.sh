#!/usr/bin/env bash
# The boards server under load, beside nginx serving the same files from a folder on the same
# machine (the ratio is the figure; both on 127.0.0.1, each with every core):
#   - one upload of a 1920x1080 board as the board program sends it (16384 hexadecimal
#     characters a request, a connection each), the sum of the requests' round trips: the
#     server's time, median of several;
#   - pupils' pages and pictures per second for a class of 30 and for 1,000 connections at once
#     (wrk), with the slowest answers, against nginx serving the page's HTML and the PNG as static
#     files;
#   - the server's memory (RSS) idle, and with 1,000 connections open and idle.
# Usage: bench/boards_load.sh [build folder] [seconds per load run]
#   build folder: a Release build with the target vimrano-boards (default build-release), e.g.
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build-release --target vimrano-boards
# Needs wrk, nginx (nginx-light), imagemagick and python3; as root it installs what is missing.
set -euo pipefail
build=${1:-build-release}
seconds=${2:-10}
server="$build/apps/vimrano-boards/vimrano-boards"
[ -x "$server" ] || { echo "missing $server (build the target vimrano-boards)" >&2; exit 2; }
missing=()
for tool in wrk:wrk nginx:nginx-light convert:imagemagick python3:python3; do
  command -v "${tool%%:*}" >/dev/null || [ -x "/usr/sbin/${tool%%:*}" ] || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then echo "install first: ${missing[*]}" >&2; exit 2; fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi
nginx=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# 1,000 connections at once need as many files in each process.
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

# A board as a teacher leaves it: white paper, lines, a grid of dots, curves and text.
board="$work/board.png"
convert -size 1920x1080 xc:white -fill none -stroke black -strokewidth 3 \
  -draw "line 100,900 1800,900" -draw "line 200,100 200,1000" \
  -draw "bezier 200,900 600,100 1000,1000 1700,150" -stroke '#c00000' -draw "circle 1200,500 1200,700" \
  -stroke '#0000c0' -draw "polyline 300,300 500,200 700,420 900,260 1100,380" \
  -stroke none -fill black -pointsize 64 -draw "text 300,1040 'f(x) = x^2 - 3x + 2'" \
  -define png:compression-level=6 "$board"
echo "board: 1920x1080, $(stat -c %s "$board") bytes"

port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

sport=$(port)
printf '# bench\n' >"$work/boards.conf"
"$server" --listen "127.0.0.1:$sport" --store "$work/store" --config "$work/boards.conf" \
  --max-connections 4096 --max-connections-per-address 4096 >"$work/server.log" 2>&1 &
spid=$!
pids+=("$spid")
for _ in $(seq 100); do grep -q "listening on" "$work/server.log" && break; sleep 0.1; done
grep -q "listening on" "$work/server.log" || { cat "$work/server.log" >&2; exit 1; }

# The upload as the board program makes it; prints the id and the summed round trips (ms).
cat >"$work/upload.py" <<'EOF'
import http.client, sys, time
port, path = int(sys.argv[1]), sys.argv[2]
data = open(path, "rb").read().hex().upper()
ident, spent = "*", 0.0
for start in range(0, len(data), 16384):
    body = ("file=" + ident + "&data=" + data[start:start + 16384]).encode()
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    t = time.perf_counter()
    c.request("POST", "/vimrano.asp", body, {"Content-Type": "application/x-www-form-urlencoded", "Connection": "close"})
    answer = c.getresponse().read(100).decode()
    spent += time.perf_counter() - t
    c.close()
    if not answer.startswith("<VIMRANO>"):
        sys.exit("no marked answer: " + answer)
    ident = answer[9:].strip()
print(ident.split(".")[0], round(spent * 1000, 1))
EOF
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
times=()
for _ in $(seq 7); do
  read -r id ms < <(python3 "$work/upload.py" "$sport" "$board")
  times+=("$ms")
done
chunks=$(( ($(stat -c %s "$board") * 2 + 16383) / 16384 ))
echo "upload of the board ($chunks requests): median $(printf '%s\n' "${times[@]}" | median) ms (runs: ${times[*]})"

# nginx with the same files: the page as the server made it, and the picture.
python3 - "$sport" "$id" "$work/site" <<'EOF'
import http.client, os, sys
port, ident, site = int(sys.argv[1]), sys.argv[2], sys.argv[3]
os.makedirs(site, exist_ok=True)
for target, name in (("/?" + ident, "page.html"), ("/" + ident + ".png", ident + ".png")):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    c.request("GET", target)
    r = c.getresponse()
    body = r.read()
    if r.status != 200:
        sys.exit("%s answered %d" % (target, r.status))
    open(os.path.join(site, name), "wb").write(body)
EOF
chmod -R a+rX "$work/site"
nport=$(port)
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 8192; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { text/html html; image/png png; }
  server {
    listen 127.0.0.1:$nport;
    root $work/site;
    location = /page { default_type text/html; try_files /page.html =404; }
  }
}
EOF
"$nginx" -c "$work/nginx/nginx.conf" -p "$work/nginx" 2>"$work/nginx/start.log" &
pids+=("$!")
for _ in $(seq 100); do python3 -c "import socket; socket.create_connection(('127.0.0.1',$nport),1)" 2>/dev/null && break; sleep 0.1; done

# One load run: requests a second, the 99th percentile and the slowest answer (ms), errors.
load() { # connections url
  local threads=$(( $(nproc) < $1 ? $(nproc) : $1 ))
  wrk -t "$threads" -c "$1" -d "${seconds}s" --latency --timeout 10s "$2" >"$work/wrk.out" 2>&1 || true
  python3 - "$work/wrk.out" <<'EOF'
import re, sys
t = open(sys.argv[1]).read()
def ms(v):
    n, u = re.match(r"([\d.]+)(us|ms|s)", v).groups()
    return float(n) * {"us": 0.001, "ms": 1, "s": 1000}[u]
rate = re.search(r"Requests/sec:\s+([\d.]+)", t)
p99 = re.search(r"99%\s+(\S+)", t)
mx = re.search(r"Latency\s+\S+\s+\S+\s+(\S+)", t)
bad = sum(int(x) for x in re.findall(r"(?:connect|read|write|timeout) (\d+)", t))
non2 = re.search(r"Non-2xx or 3xx responses: (\d+)", t)
print("%.0f %.1f %.1f %d" % (float(rate.group(1)) if rate else 0, ms(p99.group(1)) if p99 else -1,
                             ms(mx.group(1)) if mx else -1, bad + (int(non2.group(1)) if non2 else 0)))
EOF
}
row() { # what connections serverurl nginxurl
  read -r sr sp sm se < <(load "$3" "$2")
  read -r nr np nm ne < <(load "$3" "$4")
  printf '%-8s %5d conn  server %8.0f/s p99 %7.1f ms max %7.1f ms errors %d | nginx %8.0f/s p99 %7.1f ms max %7.1f ms errors %d | ratio %.2f\n' \
    "$1" "$3" "$sr" "$sp" "$sm" "$se" "$nr" "$np" "$nm" "$ne" "$(python3 -c "print($sr/$nr if $nr else 0)")"
}
echo "rss idle: $(rss "$spid") KiB"
row_pages() { row page "http://127.0.0.1:$sport/?$id" "$1" "http://127.0.0.1:$nport/page"; }
row_pictures() { row picture "http://127.0.0.1:$sport/$id.png" "$1" "http://127.0.0.1:$nport/$id.png"; }
for connections in 30 1000; do
  row_pages "$connections"
  row_pictures "$connections"
done
echo "rss after the load: $(rss "$spid") KiB"

# 1,000 connections open at once, each idle (connected, nothing sent).
python3 - "$sport" "$spid" <<'EOF'
import socket, sys, time
port, pid = int(sys.argv[1]), sys.argv[2]
def rss():
    for line in open("/proc/%s/status" % pid):
        if line.startswith("VmRSS"):
            return int(line.split()[1])
before = rss()
held = []
for _ in range(1000):
    s = socket.create_connection(("127.0.0.1", port), 5)
    held.append(s)
time.sleep(1.0)
during = rss()
alive = 0
for s in held:
    s.setblocking(False)
    try:
        alive += s.recv(1) != b""
    except BlockingIOError:
        alive += 1
    except OSError:
        pass
print("rss with 1000 idle connections: %d KiB (%d KiB before; %d of them still open after 1 s)" % (during, before, alive))
for s in held:
    s.close()
EOF

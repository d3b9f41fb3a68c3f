#!/usr/bin/env bash
# The boards server under load, beside nginx serving the same files from a folder on the same
# machine (the ratio is the figure; both on 127.0.0.1, each with every core):
#   - one upload of a 1920x1080 board as the board program sends it (16384 hexadecimal
#     characters a request, a connection each), the sum of the requests' round trips: the
#     server's time, median of several;
#   - pupils' pages and pictures per second for a class of 30 and for 1,000 connections at once
#     (wrk), with the median, 90th and 99th percentile, the slowest answer and the processor
#     time each answer cost the server (its threads, or nginx's workers), against nginx
#     serving the page's HTML and the PNGs as static files (with sendfile and tcp_nopush on, as Debian ships it); pictures of 10 KB, 50 KB, 450 KB, 2 MB and 16 MB (noise, which does not compress);
#   - the server's memory (RSS) idle, with 1,000 connections open and idle, and (with the memory
#     files its large pictures are held in) with 100 and
#     1,000 requests for the 16 MB picture whose answers nobody reads.
# Usage: bench/boards_load.sh [build folder] [seconds per load run]
#   BOARDS_UNREAD="100 1000" (the counts of unread requests; a server that holds a copy of the
#   picture for each needs 16 MB for every one of them), BOARDS_SIZES="10000 ... 16000000" (the
#   pictures' sizes in bytes; the unread requests ask for the last), BOARDS_CONNECTIONS="30 1000"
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
# Pictures of the sizes a pupil meets, from a thumbnail to the largest board taken.
read -r -a sizes <<<"${BOARDS_SIZES:-10000 50000 450000 2000000 16000000}"
for size in "${sizes[@]}"; do
  side=$(python3 -c "import math; print(int(math.sqrt($size / 3)))")
  convert -size "${side}x${side}" xc: +noise Random -depth 8 "PNG24:$work/noise$size.png"
done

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

declare -A ids
for size in "${sizes[@]}"; do
  read -r ids[$size] _ < <(python3 "$work/upload.py" "$sport" "$work/noise$size.png")
done

# nginx with the same files: the page as the server made it, and the pictures.
python3 - "$sport" "$id" "$work/site" "${ids[@]}" <<'EOF'
import http.client, os, sys
port, ident, site = int(sys.argv[1]), sys.argv[2], sys.argv[3]
os.makedirs(site, exist_ok=True)
targets = [("/?" + ident, "page.html"), ("/" + ident + ".png", ident + ".png")]
targets += [("/" + other + ".png", other + ".png") for other in sys.argv[4:]]
for target, name in targets:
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
  sendfile on;
  tcp_nopush on;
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
npid=$!
pids+=("$npid")
for _ in $(seq 100); do python3 -c "import socket; socket.create_connection(('127.0.0.1',$nport),1)" 2>/dev/null && break; sleep 0.1; done

# One load run: requests a second, the 99th percentile and the slowest answer (ms), errors.
load() { # connections url
  local threads=$(( $(nproc) < $1 ? $(nproc) : $1 ))
  wrk -t "$threads" -c "$1" -d "${seconds}s" --latency --timeout 10s "$2" >"$work/wrk.out" 2>&1 || true
  python3 - "$work/wrk.out" <<'EOF'
import re, sys
t = open(sys.argv[1]).read()
def ms(v):
    m = re.match(r"([\d.]+)(us|ms|s|m|h)$", v)
    if not m:
        return -1
    n, u = m.groups()
    return float(n) * {"us": 0.001, "ms": 1, "s": 1000, "m": 60000, "h": 3600000}[u]
rate = re.search(r"Requests/sec:\s+([\d.]+)", t)
# The percentiles stand at a line's start: a deviation's share such as "97.90%" ends in "90%" too.
p50 = re.search(r"^\s*50%\s+(\S+)", t, re.M)
p90 = re.search(r"^\s*90%\s+(\S+)", t, re.M)
p99 = re.search(r"^\s*99%\s+(\S+)", t, re.M)
mx = re.search(r"Latency\s+\S+\s+\S+\s+(\S+)", t)
bad = sum(int(x) for x in re.findall(r"(?:connect|read|write|timeout) (\d+)", t))
non2 = re.search(r"Non-2xx or 3xx responses: (\d+)", t)
moved = re.search(r"Transfer/sec:\s+([\d.]+)(B|KB|MB|GB)", t)
mbs = float(moved.group(1)) * {"B": 1e-6, "KB": 1e-3, "MB": 1, "GB": 1e3}[moved.group(2)] if moved else 0
print("%.0f %.1f %.1f %.1f %.1f %d %.0f" % (float(rate.group(1)) if rate else 0, ms(p50.group(1)) if p50 else -1,
                                  ms(p90.group(1)) if p90 else -1, ms(p99.group(1)) if p99 else -1,
                                  ms(mx.group(1)) if mx else -1, bad + (int(non2.group(1)) if non2 else 0), mbs))
EOF
}
# The processor time (user and system, in clock ticks) of a process and its children so far:
# nginx's workers are the master's children.
ticks() { local all=0 p; for p in "$1" $(pgrep -P "$1" || true); do all=$((all + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0))); done; echo "$all"; }
# Microseconds of processor time per answer over one load run: a figure the machine's other
# load barely moves, where rates and latencies do.
perreq() { python3 -c "import os; print(round(($2 - $1) * 1e6 / os.sysconf('SC_CLK_TCK') / max(1, $3 * $4)))"; }
row() { # what connections serverurl nginxurl
  local t0 t1
  t0=$(ticks "$spid"); read -r sr s50 s90 sp sm se sb < <(load "$3" "$2"); t1=$(ticks "$spid")
  scpu=$(perreq "$t0" "$t1" "$sr" "$seconds")
  t0=$(ticks "$npid"); read -r nr n50 n90 np nm ne nb < <(load "$3" "$4"); t1=$(ticks "$npid")
  ncpu=$(perreq "$t0" "$t1" "$nr" "$seconds")
  # The ratio of answers a second, and of bytes a second (the fair figure where few answers end
  # within a run: 1,000 readers of 16 MB each share the link).
  printf '%-8s %5d conn  server %8.0f/s %5.0f MB/s p50/90/99 %6.1f %6.1f %6.1f ms max %7.1f ms errors %d cpu %s us/answer | nginx %8.0f/s %5.0f MB/s p50/90/99 %6.1f %6.1f %6.1f ms max %7.1f ms errors %d cpu %s us/answer | ratio %.2f bytes %.2f p99 %.2f\n' \
    "$1" "$3" "$sr" "$sb" "$s50" "$s90" "$sp" "$sm" "$se" "$scpu" "$nr" "$nb" "$n50" "$n90" "$np" "$nm" "$ne" "$ncpu" \
    "$(python3 -c "print($sr/$nr if $nr else 0)")" "$(python3 -c "print($sb/$nb if $nb else 0)")" \
    "$(python3 -c "print($sp/$np if $np > 0 else 0)")"
}
echo "rss idle: $(rss "$spid") KiB"
row_pages() { row page "http://127.0.0.1:$sport/?$id" "$1" "http://127.0.0.1:$nport/page"; }
row_pictures() { row "$2" "http://127.0.0.1:$sport/$3.png" "$1" "http://127.0.0.1:$nport/$3.png"; }
for connections in ${BOARDS_CONNECTIONS:-30 1000}; do
  row_pages "$connections"
  row_pictures "$connections" "board" "$id"
  for size in "${sizes[@]}"; do
    row_pictures "$connections" "$((size / 1000))KB" "${ids[$size]}"
  done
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
refused = 0
for _ in range(1000):
    try:
        held.append(socket.create_connection(("127.0.0.1", port), 10))
    except OSError:
        refused += 1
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
print("rss with 1000 idle connections: %d KiB (%d KiB before; %d of them still open after 1 s, %d not made)"
      % (during, before, alive, refused))
for s in held:
    s.close()
EOF

# Requests for the largest picture whose answers nobody reads (each reader's window kept small).
for count in ${BOARDS_UNREAD:-100 1000}; do
python3 - "$sport" "$spid" "${ids[${sizes[-1]}]}" "$count" <<'EOF'
import os, socket, sys, time
port, pid, ident, count = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
def rss():
    # Resident pages and the memory files the server holds pictures in (not resident until
    # mapped), each file once.
    kib = 0
    for line in open("/proc/%s/status" % pid):
        if line.startswith("VmRSS"):
            kib = int(line.split()[1])
    seen = set()
    for fd in os.listdir("/proc/%s/fd" % pid):
        path = "/proc/%s/fd/%s" % (pid, fd)
        try:
            if os.readlink(path).startswith("/memfd:"):
                st = os.stat(path)
                if st.st_ino not in seen:
                    seen.add(st.st_ino)
                    kib += st.st_blocks // 2
        except OSError:
            pass
    return kib
before = rss()
held = []
for _ in range(count):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.settimeout(10)
    try:
        s.connect(("127.0.0.1", port))
        s.sendall(("GET /%s.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % ident).encode())
        held.append(s)
    except OSError:
        s.close()
answered = 0
for s in held:
    s.settimeout(30)
    try:
        answered += s.recv(12) == b"HTTP/1.1 200"
    except OSError:
        pass
time.sleep(2.0)
during = rss()
for s in held:
    s.close()
time.sleep(1.0)
print("memory (resident and picture files) with %d unread requests for the largest picture: %d KiB (%d KiB before, %d answered, %d KiB after they closed)"
      % (count, during, before, answered, rss()))
EOF
done

#!/usr/bin/env bash
# The boards server while slow clients hold connections: clients from many loopback addresses
# that open connections and send a header line every 10 s (or a POST body a few bytes every
# 10 s), opening a new connection whenever the server closes one, and meanwhile a pupil from an
# address of its own asking for the front page every 2 s. The figures: how many of the pupil's
# tries were answered within 1 s and within 5 s, their median and slowest time, the
# connections the slow clients held at the end, and the server's peak memory (VmHWM).
# Usage: bench/boards_slowclients.sh [build folder] [seconds]
#   build folder: a Release build with the target vimrano-boards (default build-release).
# Runs three scenarios: 10,000 header connections from 127.0.0.11-20; 10,000 slow POST bodies
# from 127.0.0.11-20; 20,000 header connections from 127.0.0.101-200 (held by two processes,
# as far as the files the system allows a process take them). Loopback addresses only.
set -euo pipefail
build=${1:-build-release}
seconds=${2:-40}
server="$build/apps/vimrano-boards/vimrano-boards"
[ -x "$server" ] || { echo "missing $server (build the target vimrano-boards)" >&2; exit 2; }
command -v python3 >/dev/null || { echo "needs python3" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ulimit -n "$(ulimit -Hn)"

cat >"$work/hold.py" <<'EOF'
# Holds `count` slow connections spread over the addresses first..last of 127.0.0.0/8.
import selectors, socket, sys, time, errno
port, count, first, last, kind, seconds = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], float(sys.argv[6])
addresses = ["127.0.0.%d" % a for a in range(first, last + 1)]
sel = selectors.DefaultSelector()
conns = {}  # socket -> next time to send
opened = closed = 0
def openone(i):
    global opened
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setblocking(False)
    try:
        s.bind((addresses[i % len(addresses)], 0))
        s.connect_ex(("127.0.0.1", port))
    except OSError:
        s.close()
        return False
    conns[s] = [time.monotonic() + 0.5, 0]
    sel.register(s, selectors.EVENT_READ)
    opened += 1
    return True
def drop(s):
    global closed
    sel.unregister(s)
    del conns[s]
    s.close()
    closed += 1
end = time.monotonic() + seconds
n = 0
while len(conns) < count and time.monotonic() < end:
    if not openone(n):
        break
    n += 1
head = b"GET / HTTP/1.1\r\nHost: x\r\n" if kind == "headers" else \
       b"POST /vimrano.asp HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 16000\r\n\r\nfile=*&data="
while time.monotonic() < end:
    now = time.monotonic()
    for key, _ in sel.select(0.2):
        s = key.fileobj
        try:
            if not s.recv(65536):
                drop(s)
        except OSError:
            drop(s)
    for s, state in list(conns.items()):
        if state[0] <= now:
            data = head if state[1] == 0 else (b"X-Slow: %d\r\n" % state[1] if kind == "headers" else b"AB")
            try:
                s.send(data)
                state[1] += 1
                state[0] = now + 10
            except OSError as e:
                if e.errno not in (errno.EAGAIN, errno.ENOTCONN):
                    drop(s)
                else:
                    state[0] = now + 0.5
    # A client that lost connections opens new ones.
    while len(conns) < count and time.monotonic() < end:
        if not openone(n):
            break
        n += 1
        if n % 200 == 0:
            break
print("held %d opened %d closed by the server %d" % (len(conns), opened, closed), flush=True)
EOF

cat >"$work/pupil.py" <<'EOF'
# Asks for the front page from 127.0.0.2 every 2 s; each try waits at most 5 s.
import socket, sys, time
port, tries, wait = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
time.sleep(wait)
times = []
for _ in range(tries):
    t = time.monotonic()
    ok = False
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=5, source_address=("127.0.0.2", 0))
        s.settimeout(max(0.01, 5 - (time.monotonic() - t)))
        s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        ok = s.recv(12).startswith(b"HTTP/1.1 200")
        s.close()
    except OSError:
        pass
    spent = time.monotonic() - t
    times.append(spent if ok else None)
    time.sleep(max(0, 2 - spent))
answered = sorted(x for x in times if x is not None)
within1 = sum(1 for x in answered if x < 1)
median = answered[len(answered) // 2] * 1000 if answered else float("nan")
slowest = answered[-1] * 1000 if answered else float("nan")
print("pupil: %d of %d answered within 1 s, %d within 5 s; median %.0f ms, slowest %.0f ms"
      % (within1, len(times), len(answered), median, slowest), flush=True)
EOF

port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

scenario() { # name kind count first last [processes]
  local name=$1 kind=$2 count=$3 first=$4 last=$5 processes=${6:-1}
  local sport spid
  sport=$(port)
  printf '# bench\n' >"$work/boards.conf"
  rm -rf "$work/store"
  "$server" --listen "127.0.0.1:$sport" --store "$work/store" --config "$work/boards.conf" \
    >"$work/server.out" 2>"$work/server.err" &
  spid=$!
  pids+=("$spid")
  for _ in $(seq 100); do grep -q "listening on" "$work/server.out" && break; sleep 0.1; done
  grep -q "listening on" "$work/server.out" || { cat "$work/server.err" >&2; exit 1; }
  local holders=() per=$((count / processes)) span=$(((last - first + 1) / processes)) i
  for ((i = 0; i < processes; i++)); do
    python3 "$work/hold.py" "$sport" "$per" $((first + i * span)) $((first + (i + 1) * span - 1)) "$kind" "$seconds" \
      >"$work/hold$i.out" 2>&1 &
    holders+=($!)
  done
  local tries=$(((seconds - 15) / 2))
  python3 "$work/pupil.py" "$sport" "$tries" 12 >"$work/pupil.out"
  wait "${holders[@]}" || true
  echo "== $name"
  cat "$work/pupil.out"
  for ((i = 0; i < processes; i++)); do sed 's/^/slow clients: /' "$work/hold$i.out"; done
  echo "server peak memory: $(awk '/^VmHWM/ {printf "%.1f MB", $2 / 1024}' "/proc/$spid/status"), log $(wc -c <"$work/server.err") bytes"
  kill "$spid"
  wait "$spid" 2>/dev/null || true
}

scenario "10,000 slow header connections from 10 addresses" headers 10000 11 20
scenario "10,000 slow POST bodies from 10 addresses" body 10000 11 20
scenario "20,000 slow header connections from 100 addresses" headers 20000 101 200 2

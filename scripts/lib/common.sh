# Shell helpers of scripts/test, scripts/demo and scripts/screenshots. Sourced, not run.

# Whether 127.0.0.1:<port> can be bound. A port in TIME_WAIT counts as free, as it
# does for the servers, which bind the same way.
port_free() {
  python3 - "$1" <<'PY'
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(1)
PY
}

# A loopback port that nothing uses now.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# The first port of the range the system hands out to outgoing connections.
ephemeral_low() {
  local low
  low="$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null)"
  echo "${low:-32768}"
}

# A free loopback port below the ephemeral range: a server that binds it again and again
# (the fixed port that launchers under test are built with) never finds it taken by one
# of the many outgoing connections of the tests running beside it.
fixed_port() {
  local low port
  low="$(ephemeral_low)"
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % (low > 20001 ? low - 20000 : 1)))
    port_free "$port" && { echo "$port"; return; }
  done
  free_port
}

# The loopback port of <build dir>'s manifest URL while it is free and below the ephemeral
# range, else a new one: a build keeps its port, so nothing rebuilds for it.
build_port() { # <build dir>
  local port=""
  if [ -f "$1/CMakeCache.txt" ]; then
    port="$(sed -n 's|^LAUNCHER_MANIFEST_URL:STRING=https://127.0.0.1:\([0-9]*\)/.*|\1|p' \
      "$1/CMakeCache.txt")"
  fi
  if [ -z "$port" ] || [ "$port" -ge "$(ephemeral_low)" ] || ! port_free "$port"; then
    port="$(fixed_port)"
  fi
  echo "$port"
}

# TERM, then KILL after 5 s.
stop_pid() { # <pid>
  local pid="$1"
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
}

# Starts a private Xvfb of <width>x<height>x24 and sets XVFB_PID and XVFB_DISPLAY; its
# output goes to $XVFB_LOG when set. It takes a display number that nothing names yet,
# tried one at a time: an Xvfb left to probe the numbers itself (-displayfd) was seen to
# break the connections to other servers of this machine that it probed. The display is
# ours once its lock file names our server (another one starting at the same time may
# have taken the number). -noreset: without it the server resets whenever its last
# client leaves, and a client that connects meanwhile fails with "cannot open display"
# (about one connection in ten when clients come and go one at a time, as tests do).
start_xvfb() { # <width>x<height>
  local number=$((100 + $$ % 800)) tries owner
  XVFB_PID=""
  XVFB_DISPLAY=""
  for tries in $(seq 20); do
    while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
      number=$((number + 1))
    done
    Xvfb ":$number" -screen 0 "$1x24" -nolisten tcp -noreset >>"${XVFB_LOG:-/dev/null}" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
      owner="$(tr -dc 0-9 2>/dev/null <"/tmp/.X$number-lock" || true)"
      if [ "$owner" = "$XVFB_PID" ] && [ -S "/tmp/.X11-unix/X$number" ] &&
          DISPLAY=":$number" xdpyinfo >/dev/null 2>&1; then
        XVFB_DISPLAY=":$number"
        return 0
      fi
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    stop_pid "$XVFB_PID"
    XVFB_PID=""
    number=$((number + 1))
  done
  return 1
}

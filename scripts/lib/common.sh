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

# The loopback port of <build dir>'s manifest URL while it is free, else a new free
# port: a build keeps its port, so nothing rebuilds for it.
build_port() { # <build dir>
  local port=""
  if [ -f "$1/CMakeCache.txt" ]; then
    port="$(sed -n 's|^LAUNCHER_MANIFEST_URL:STRING=https://127.0.0.1:\([0-9]*\)/.*|\1|p' \
      "$1/CMakeCache.txt")"
  fi
  if [ -z "$port" ] || ! port_free "$port"; then
    port="$(free_port)"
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

# Starts a private Xvfb of <width>x<height>x24 and sets XVFB_PID and XVFB_DISPLAY.
# Xvfb picks a free display number itself and names it once it accepts clients.
start_xvfb() { # <width>x<height>
  local named
  named="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$named" >/dev/null 2>&1 &
  XVFB_PID=$!
  XVFB_DISPLAY=""
  for _ in $(seq 100); do
    if [ -s "$named" ]; then
      XVFB_DISPLAY=":$(head -n 1 "$named")"
      break
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$named"
  if [ -z "$XVFB_DISPLAY" ]; then
    stop_pid "$XVFB_PID"
    XVFB_PID=""
    return 1
  fi
}

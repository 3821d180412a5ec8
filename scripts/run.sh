#!/usr/bin/env bash
# Builds the program against the local demo front end and runs it:
#   scripts/run.sh [PORT]     (the demo server's port, 8443 unless given)
# Installs the Debian packages it needs when they are missing, builds in build/demo, starts the
# demo server on 127.0.0.1:PORT, and runs the program until its window closes.
# Without a display it runs the program under its own Xvfb and session bus, waits until the front
# end has loaded, saves a screenshot of the screen, prints its path, stops the program and exits 0.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

port=${1:-8443}
if ! [[ $port =~ ^[0-9]+$ ]] || ((port < 1 || port > 65535)); then
  echo "usage: $0 [PORT]   (1-65535, default 8443)" >&2
  exit 2
fi

scripts/install-deps.sh run

build=$root/build/demo
certificate=$build/demo/certificate/localhost.crt
# The demo's certificate is made when the build is configured; the program's build must be told
# its path, so a fresh build folder is configured once to make it.
configure=(cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
           "-DTAVIMOR_FRONTEND_HOST=localhost:$port")
[[ -f $certificate ]] || "${configure[@]}" -DTAVIMOR_FRONTEND_CERT= >/dev/null
"${configure[@]}" "-DTAVIMOR_FRONTEND_CERT=$certificate" >/dev/null
cmake --build "$build" -j"$(nproc)" --target tavimor-doctor tavimor-demo-server

program=$build/src/tavimor-doctor
server_log=$build/demo-server.log

"$build/demo/tavimor-demo-server" "$port" >"$server_log" 2>&1 &
server_pid=$!
stop_server() {
  if kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  if grep -q '^report ' "$server_log" 2>/dev/null; then
    echo "What the front end reported (full log: $server_log):"
    grep '^report ' "$server_log" | sed 's/^/  /'
  fi
}
trap stop_server EXIT

# Wait until this server (not some other program on the port) has bound the port and answers
# on it, or give up after 10 s.
for ((i = 0; i < 100; i++)); do
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "The demo server did not start:" >&2
    cat "$server_log" >&2
    exit 1
  fi
  if grep -q '^Serving ' "$server_log" && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    break
  fi
  sleep 0.1
done
if ((i == 100)); then
  echo "The demo server did not answer on port $port within 10 s" >&2
  exit 1
fi
echo "Demo front end at https://localhost:$port/ (server log: $server_log)"

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  "$program"
  exit $?
fi

# No display: run the program on a virtual screen, take a screenshot once the front end has
# loaded and the screen has settled, then stop the program.
screenshot=$build/screenshot.png
capture_when_loaded() {
  local program=$1 server_log=$2 screenshot=$3
  local program_log=${screenshot%.png}-program.log
  "$program" >"$program_log" 2>&1 &
  local program_pid=$!
  # The page reports its window load event to the server; 60 s covers a cold engine start.
  local deadline=$((SECONDS + 60))
  until grep -q '^report kind=load result=ok$' "$server_log"; do
    if ! kill -0 "$program_pid" 2>/dev/null; then
      echo "The program ended before the front end loaded; its output:" >&2
      cat "$program_log" >&2
      return 1
    fi
    if ((SECONDS >= deadline)); then
      echo "The front end did not report its load within 60 s; the program's output:" >&2
      cat "$program_log" >&2
      kill -TERM "$program_pid" 2>/dev/null || true
      return 1
    fi
    sleep 0.2
  done
  # Loaded is not yet painted: take screenshots until two in a row show the same pixels (at
  # most 10 s), so the picture is the settled page and not a frame in between.
  local previous="" current
  for ((shot = 0; shot < 20; shot++)); do
    sleep 0.5
    import -window root "$screenshot"
    current=$(identify -format '%#' "$screenshot")
    [[ $current == "$previous" ]] && break
    previous=$current
  done
  kill -TERM "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
}
# The function goes in as text: xvfb-run is a POSIX shell script, which drops exported functions.
xvfb-run -a -s "-screen 0 1280x720x24" dbus-run-session -- \
  bash -c "$(declare -f capture_when_loaded)"'; capture_when_loaded "$@"' capture \
  "$program" "$server_log" "$screenshot"
echo "Screenshot: $screenshot"

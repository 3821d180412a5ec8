#!/usr/bin/env bash
# Benchmark: start-up, memory and idle cost of tavimor-doctor side by side with the engine's floor
# (bench/floor.c) and Chromium in app mode, all on one local HTTPS page (WebKitGTK's MiniBrowser,
# the floor with the program's settings and another build of the program on request).
#   scripts/bench.sh            5 runs of each subject, alternating; in the last round each
#                               subject also navigates 200 times (about 8 minutes on 2 cores)
#   scripts/bench.sh --quick    one run of each, navigations included, to see that everything works
# Other options go to bench/driver.py (e.g. --subjects program,floor --runs 3, or
# --baseline-program OTHER-BUILD/src/tavimor-doctor to set a change against its base in one run).
# Prints the table as bench/README.md has it and writes bench/results/latest.json. Runs on its own
# Xvfb and session bus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh bench

# The program loads one address fixed at build time, so the bench has its own host, port and
# certificate, and its own build of the program.
port=${TAVIMOR_BENCH_PORT:-8453}
build=${TAVIMOR_BENCH_BUILD_DIR:-build/bench}
certs=$build/bench-certificate
mkdir -p "$certs"
if [[ ! -s $certs/localhost.crt || ! -s $certs/localhost.key ]]; then
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -addext basicConstraints=critical,CA:FALSE \
    -addext extendedKeyUsage=serverAuth \
    -keyout "$certs/localhost.key" -out "$certs/localhost.crt" 2>/dev/null
fi
cert=$(realpath "$certs/localhost.crt")
key=$(realpath "$certs/localhost.key")
# Chromium trusts this key alone, for this run alone: the base64 SHA-256 of its public key.
spki=$(openssl x509 -in "$cert" -pubkey -noout | openssl pkey -pubin -outform der |
       openssl dgst -sha256 -binary | base64)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DTAVIMOR_FRONTEND_HOST="localhost:$port" -DTAVIMOR_FRONTEND_CERT="$cert" >/dev/null
cmake --build "$build" -j2 --target tavimor-doctor bench

options=()
if [[ ${1:-} == --quick ]]; then
  shift
  options=(--runs 1)
fi
exec python3 bench/driver.py \
  --program "$build/src/tavimor-doctor" \
  --floor "$build/bench/tavimor-bench-floor" \
  --server "$build/bench/tavimor-bench-server" \
  --frame-watch "$build/bench/tavimor-bench-frame-watch" \
  --page-dir bench/page --cert "$cert" --key "$key" --spki "$spki" --port "$port" \
  --json bench/results/latest.json "${options[@]}" "$@"

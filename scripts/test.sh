#!/usr/bin/env bash
# Builds the program and runs every test. Tests that need a display run under their own Xvfb
# and session bus, so this works on a machine with neither.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

build=${TAVIMOR_TEST_BUILD_DIR:-build/test}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

# One display and one bus for the whole run; each test still starts its own windows.
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  ctest --test-dir "$build" --output-on-failure --timeout 300 "$@"

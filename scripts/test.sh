#!/usr/bin/env bash
# Builds the program and runs every test, in three stages:
#   main      the normal build (build/test, or $TAVIMOR_TEST_BUILD_DIR) and all its CTest tests
#   sanitize  a second build with AddressSanitizer and UndefinedBehaviorSanitizer (<build>-asan)
#             running the unit and window tests; any report fails the test that made it
#   package   the Debian package packed from the main build, installed with apt, run against the
#             demo front end, and purged again (tests/package/install_test.sh; needs root or
#             passwordless sudo, skipped without them outside CI)
#   debian13  the main and package stages again on Debian 13, inside a Debian 13 root that
#             scripts/debian13.sh makes and keeps (needs root; not among the default stages,
#             .ci/run adds it)
#   windows   the Windows x64 build, cross-compiled with MinGW-w64 (scripts/windows.sh), and its
#             tests under Wine on an Xvfb of their own (not among the default stages; .ci/run adds it)
# TAVIMOR_TEST_STAGES picks stages (default "main sanitize package"); arguments go to the CTest
# runs (for example -L unit), TAVIMOR_TEST_JOBS how many tests run at once (default: cores + 1),
# TAVIMOR_UNITY_BUILD=OFF builds every source file on its own (default: unity builds).
# Every build treats warnings as errors. Tests that need a display run under their own Xvfb and
# session bus, so this works on a machine with neither. The last line sums up every stage:
# "N passed, M failed".
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

stages=${TAVIMOR_TEST_STAGES:-main sanitize package}
# The main and package builds keep RelWithDebInfo's optimisation but only line tables for debug
# information (-g1): debug information never changes the code generated, and with gtkmm's
# templates full debug information is about 40 % of the compiler's time. Backtraces still name
# every function, file and line.
release_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
build=${TAVIMOR_TEST_BUILD_DIR:-build/test}
asan_build=$build-asan
# Ninja, not Make: Make builds the targets named on one command line one after another, and a
# target's sources only after every library it links is linked, so most of the sanitizer build
# ran on one core of two. Ninja compiles whatever is ready on every core.
generator=(-G Ninja)
# Unity builds: each target's sources are compiled a few at a time as one file, so that gtkmm's,
# GLib's and GoogleTest's headers are read and their templates compiled once per group instead of
# once per file; the program's libraries take less than half the compiler time. A source that
# forgot an include another one in its group has would still build here, so the Debian 13 stage
# builds file by file (TAVIMOR_UNITY_BUILD=OFF), as a deployer's plain configure does.
unity=(-DCMAKE_UNITY_BUILD="${TAVIMOR_UNITY_BUILD:-ON}")
# What every build of this script has: the tests built, warnings as errors.
test_build_options=("${generator[@]}" "${unity[@]}" -DBUILD_TESTING=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
# A build folder that an earlier version of this script configured for Make is configured afresh
# (CMake keeps a folder's generator); what was compiled there is compiled again.
use_ninja_in() {
  local cache=$1/CMakeCache.txt
  if [[ -f $cache ]] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"; then
    rm -rf "$cache" "$1/CMakeFiles"
  fi
}
# The port the package's front end is fixed to; the demo server listens there during the test.
package_port=${TAVIMOR_PACKAGE_TEST_PORT:-18443}
jobs=$(nproc)
# Tests run side by side: each window suite has a display and a session bus of its own, and most
# of a window suite's time is spent waiting for the engine, a server or a timer, not computing.
test_jobs=${TAVIMOR_TEST_JOBS:-$((jobs + 1))}

passed=0 failed=0 skipped=0
timings=()
stage_start=$SECONDS
begin_stage() {
  stage_start=$SECONDS
  echo "=== $1"
}
end_stage() {
  timings+=("$1: $((SECONDS - stage_start)) s")
}
has_stage() { [[ " $stages " == *" $1 "* ]]; }
# Ctrl+C (or a TERM) stops the whole command: without this, a build or test run that a signal ends
# with an ordinary exit status would fail only its stage, and the next stage would start.
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs ctest under one Xvfb and session bus and adds its counts to the totals. A run that ends
# without CTest's closing line (a display that would not start, a crash) counts as one failure.
# $ctest_runner, when set, runs CTest in place of the X server and session bus.
run_ctest() {
  local log
  log=$(mktemp)
  local status=0
  local runner=(xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session --)
  [[ -z ${ctest_runner+x} ]] || runner=("${ctest_runner[@]}")
  "${runner[@]}" ctest --output-on-failure --timeout 300 --parallel "$test_jobs" "$@" 2>&1 | tee "$log" || status=$?
  local summary
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1 || true)
  if [[ $summary =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    local run_failed=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
    local run_skipped
    run_skipped=$(grep -cE '\*\*\*Skipped|Not Run \(Disabled\)' "$log" || true)
    ((failed += run_failed, skipped += run_skipped, passed += total - run_failed - run_skipped)) || true
    ((status == 0 || run_failed > 0)) || ((failed += 1))
  elif grep -q '^No tests were found' "$log"; then
    ((status == 0)) || ((failed += 1))
  else
    echo "ctest ended (status $status) without its summary" >&2
    ((failed += 1))
  fi
  rm -f "$log"
}

# A stage whose build fails counts as one failure, and the script goes on with the next stage.
build_failed() {
  echo "$1" >&2
  ((failed += 1))
}

begin_stage "Installing dependencies"
scripts/install-deps.sh test
if has_stage debian13; then
  scripts/install-deps.sh debian13
fi
end_stage "dependencies"

# The main build is also the package's build, so that the program is compiled once: the tests run
# on the very binary that is packed. It is configured as the package needs it, for the demo front
# end on $package_port with the demo's certificate pinned; no test depends on the address built
# in. The certificate is made when the build is configured and its path goes into the program's
# build, so a fresh build folder is configured twice.
certificate=$(realpath -m "$build")/demo/certificate/localhost.crt
configure_main_build() {
  use_ninja_in "$build"
  local configure=(cmake -S . -B "$build" "${test_build_options[@]}" "${release_flags[@]}" -DCMAKE_INSTALL_PREFIX=/usr
                   -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "-DTAVIMOR_FRONTEND_HOST=localhost:$package_port")
  { [[ -f $certificate ]] || "${configure[@]}" -DTAVIMOR_FRONTEND_CERT= >/dev/null; } &&
    "${configure[@]}" "-DTAVIMOR_FRONTEND_CERT=$certificate" >/dev/null
}

if has_stage main; then
  begin_stage "Main build: $build"
  if configure_main_build && cmake --build "$build" -j"$jobs"; then
    end_stage "main build"
    begin_stage "Main tests"
    run_ctest --test-dir "$build" "$@"
    end_stage "main tests"
  else
    build_failed "The main build failed"
    end_stage "main build"
  fi
fi

if has_stage sanitize; then
  begin_stage "Sanitizer build: $asan_build"
  # Only the unit and window tests, which are what this stage runs.
  sanitizer_targets=(unit_tests devserver_tests)
  for source in tests/window/*_test.cpp; do
    sanitizer_targets+=("$(basename "$source" .cpp)")
  done
  use_ninja_in "$asan_build"
  if cmake -S . -B "$asan_build" "${test_build_options[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIMOR_SANITIZE=ON \
       >/dev/null &&
     cmake --build "$asan_build" -j"$jobs" --target "${sanitizer_targets[@]}"; then
    end_stage "sanitizer build"
    begin_stage "Sanitizer tests"
    # Any report ends the process with an error, so the test fails. The engine's web and network
    # processes are not built here and run uninstrumented (and in their sandbox); only our
    # processes are checked. Suppressions name system libraries only, each with its reason.
    # intercept_tls_get_addr=0: GCC 12's runtime misreads glibc's dynamic TLS blocks, and
    # LeakSanitizer's tracer then crashes at exit ("Tracer caught signal 11") in most runs of a
    # test with threads, reporting nothing.
    suppressions=$root/tests/sanitizers
    export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$suppressions/ubsan.supp"
    asan_options="halt_on_error=1:intercept_tls_get_addr=0"
    # Leaks are checked where every allocation can be traced to its caller. In the window tests
    # the engine's and GLib's allocations leave stacks that end in the system library (no frame
    # pointers there), so a leak report cannot be told apart from ours; tracing them with the
    # slow unwinder makes the window tests run for many minutes. There, only memory errors and
    # undefined behaviour are checked.
    ASAN_OPTIONS="$asan_options:detect_leaks=1" run_ctest --test-dir "$asan_build" -L unit "$@"
    ASAN_OPTIONS="$asan_options:detect_leaks=0" run_ctest --test-dir "$asan_build" -L window "$@"
    unset LSAN_OPTIONS UBSAN_OPTIONS
    end_stage "sanitizer tests"
  else
    build_failed "The sanitizer build failed"
    end_stage "sanitizer build"
  fi
fi

if has_stage package; then
  begin_stage "Package build: $build"
  # After the main stage there is nothing left to compile. Packing installs without building
  # everything first (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY): only the two targets below are built.
  rm -f "$build"/tavimor-doctor_*.deb
  if configure_main_build &&
     cmake --build "$build" -j"$jobs" --target tavimor-doctor tavimor-demo-server &&
     (cd "$build" && cpack -G DEB >cpack.log 2>&1 || { cat cpack.log >&2; false; }); then
    end_stage "package build"
    begin_stage "Package test"
    debs=("$build"/tavimor-doctor_*.deb)
    status=0
    tests/package/install_test.sh "${debs[0]}" "$build/demo/tavimor-demo-server" "$package_port" \
      "$build/install-test" || status=$?
    case $status in
      0) echo "package_install: passed"; ((passed += 1)) ;;
      77) echo "package_install: skipped"; ((skipped += 1)) ;;
      *) echo "package_install: FAILED"; ((failed += 1)) ;;
    esac
    end_stage "package test"
  else
    build_failed "The package build failed"
    end_stage "package build"
  fi
fi

if has_stage debian13; then
  begin_stage "Debian 13: the main and package stages in a Debian 13 root"
  log=$(mktemp)
  status=0
  scripts/debian13.sh "$@" 2>&1 | tee "$log" || status=$?
  summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$log" | tail -1 || true)
  if [[ $summary =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed(,\ ([0-9]+)\ skipped)?$ ]]; then
    ((passed += BASH_REMATCH[1], failed += BASH_REMATCH[2], skipped += ${BASH_REMATCH[4]:-0})) || true
    ((status == 0 || status == 77 || BASH_REMATCH[2] > 0)) || ((failed += 1))
  else
    echo "The Debian 13 stage ended (status $status) without its summary" >&2
    ((failed += 1))
  fi
  rm -f "$log"
  end_stage "debian13"
fi

if has_stage windows; then
  windows_build=${TAVIMOR_WINDOWS_BUILD:-build/windows}
  begin_stage "Windows build: $windows_build"
  if TAVIMOR_WINDOWS_BUILD=$windows_build scripts/windows.sh build; then
    end_stage "windows build"
    begin_stage "Windows tests under Wine"
    ctest_runner=(xvfb-run -a -s "-screen 0 1600x1000x24" scripts/windows.sh wine)
    run_ctest --test-dir "$windows_build" -LE 'wine-window|wine-package' "$@"
    # The window tests and the installer one at a time, after the rest: they share one virtual
    # desktop, and ran unreliably while other Wine programs started beside them.
    saved_jobs=$test_jobs
    test_jobs=1
    run_ctest --test-dir "$windows_build" -L 'wine-window|wine-package' "$@"
    test_jobs=$saved_jobs
    unset ctest_runner
    end_stage "windows tests"
  else
    build_failed "The Windows build failed"
    end_stage "windows build"
  fi
fi

echo "Stage times: $(IFS=,; echo "${timings[*]}" | sed 's/,/, /g')"
if ((skipped > 0)); then
  echo "$passed passed, $failed failed, $skipped skipped"
else
  echo "$passed passed, $failed failed"
fi
((failed == 0))

#!/usr/bin/env bash
# Installs the Debian package with apt as a user would, runs the installed program on its own
# virtual screen against the local demo front end until the front end reports its load, then
# purges the package and every package apt added for it. Whatever happens, nothing of it stays
# installed: the clean-up runs on every exit.
#
#   tests/package/install_test.sh PACKAGE.deb DEMO_SERVER PORT WORK_DIR
#
# The package must have been built for https://localhost:PORT/ with the demo's certificate.
# Exit status: 0 passed, 1 failed, 77 skipped (neither root nor passwordless sudo, outside CI).
set -euo pipefail
export LC_ALL=C

if [[ $# -ne 4 ]]; then
  echo "usage: $0 PACKAGE.deb DEMO_SERVER PORT WORK_DIR" >&2
  exit 2
fi
deb=$(realpath -m "$1")
server=$2
port=$3
# Absolute: the engine hands paths under it (its runtime folder) to helpers that start elsewhere.
work=$(realpath -m "$4")
package=tavimor-doctor
program=/usr/bin/tavimor-doctor
# A cold engine start on a loaded two-core machine takes well under this.
load_deadline=60

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if sudo -n true 2>/dev/null; then
    sudo=(sudo -n)
  elif [[ ${CI:-} == true ]]; then
    fail "installing the package needs root or passwordless sudo, and CI must run this test"
  else
    echo "SKIPPED: installing the package needs root or passwordless sudo"
    exit 77
  fi
fi
apt_get=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300)

installed_packages() {
  dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 == "ii" { print $2 }' | sort
}
# Installed, half-installed or only its configuration left: anything but unknown to dpkg.
is_installed() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)
  [[ -n $status && $status != un* ]]
}

# An installation that was here before is not ours to replace or remove.
is_installed && fail "$package is already installed here; remove it first (this test installs and purges it)"
[[ -e $program ]] && fail "$program exists but belongs to no package; remove it first"
[[ -f $deb ]] || fail "no package at $1"

rm -rf "$work"
mkdir -p "$work/home"
mkdir -m 700 "$work/home/runtime"
installed_packages >"$work/packages-before.txt"
server_log=$work/demo-server.log
program_log=$work/program.log
server_pid=""

clean_up() {
  local status=$?
  trap - EXIT
  if [[ -n $server_pid ]] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  if is_installed; then
    "${apt_get[@]}" purge "$package" >>"$work/apt.log" 2>&1 || true
  fi
  # Whatever apt installed to satisfy the package's dependencies goes too, and only that.
  local added
  added=$(installed_packages | comm -13 "$work/packages-before.txt" -)
  if [[ -n $added ]]; then
    # shellcheck disable=SC2086 # one package name per word
    "${apt_get[@]}" purge $added >>"$work/apt.log" 2>&1 || true
  fi
  if is_installed || [[ -e $program ]]; then
    echo "FAILED: could not remove $package again; see $work/apt.log" >&2
    status=1
  elif [[ -n $(installed_packages | comm -3 "$work/packages-before.txt" -) ]]; then
    echo "FAILED: the installed packages differ from before the test:" >&2
    installed_packages | comm -3 "$work/packages-before.txt" - >&2
    status=1
  fi
  exit "$status"
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# What the package declares: dependencies found from the linked libraries, and as
# recommendations the GStreamer plugins that media capture and playback need and the English
# dictionary that spell-checking falls back to.
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
for library in libgtk-4-1 libwebkitgtk-6.0-4 libgtkmm-4.0 libc6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
for plugins in gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad hunspell-en-us; do
  [[ $recommends == *"$plugins"* ]] || fail "Recommends lacks $plugins: $recommends"
done

# Recommendations are left out here: they would fetch and then purge a hundred packages on each
# run, and the program starts without them.
echo "Installing $deb"
"${apt_get[@]}" install --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get install failed"; }
is_installed || fail "$package is not installed after apt-get install"
[[ -x $program ]] || fail "$program is missing after apt-get install"
for file in /usr/share/applications/org.tavimor.DoctorApp.desktop \
            /usr/share/metainfo/org.tavimor.DoctorApp.metainfo.xml \
            /usr/share/icons/hicolor/scalable/apps/org.tavimor.DoctorApp.svg; do
  [[ -f $file ]] || fail "$file is missing after apt-get install"
done

"$server" --port "$port" >"$server_log" 2>&1 &
server_pid=$!
for ((i = 0; i < 100; i++)); do
  kill -0 "$server_pid" 2>/dev/null || { cat "$server_log" >&2; fail "the demo server did not start"; }
  grep -q '^Serving ' "$server_log" && break
  sleep 0.1
done
((i < 100)) || fail "the demo server did not start serving on port $port within 10 s"

# Runs on the virtual screen: starts the installed program, waits for the page's load report,
# then stops the program. Its own home keeps the engine's storage out of the real one.
run_until_loaded() {
  local program=$1 program_log=$2 server_log=$3 deadline_seconds=$4
  "$program" >"$program_log" 2>&1 &
  local pid=$!
  local deadline=$((SECONDS + deadline_seconds)) status=0
  until grep -q '^report kind=load result=ok$' "$server_log"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "the program ended before the front end loaded" >&2
      status=1
      break
    fi
    if ((SECONDS >= deadline)); then
      echo "the front end did not report its load within $deadline_seconds s" >&2
      status=1
      break
    fi
    sleep 0.2
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  return "$status"
}
echo "Running $program against https://localhost:$port/"
# xvfb-run is a POSIX shell script, which drops exported functions: the function goes in as text.
if ! HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache \
     XDG_CONFIG_HOME=$work/home/config XDG_RUNTIME_DIR=$work/home/runtime \
     timeout --kill-after=10 $((load_deadline + 60)) \
     xvfb-run -a -s "-screen 0 1280x720x24" dbus-run-session -- \
     bash -c "$(declare -f run_until_loaded)"'; run_until_loaded "$@"' run \
     "$program" "$program_log" "$server_log" "$load_deadline" 2>"$work/session.log"; then
  echo "The virtual screen's and session bus's output:" >&2
  cat "$work/session.log" >&2
  echo "The program's output:" >&2
  cat "$program_log" >&2
  echo "The demo server's log:" >&2
  cat "$server_log" >&2
  fail "the installed program did not load the front end"
fi
echo "The installed program loaded the front end"
grep '^report ' "$server_log" | sed 's/^/  /'

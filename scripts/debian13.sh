#!/usr/bin/env bash
# Builds and tests the program on Debian 13 (trixie), in a Debian 13 root of its own, from any
# Debian host:
#   - makes the root with debootstrap from the Debian mirror the host's apt uses, and keeps it in
#     $TAVIMOR_DEBIAN13_CACHE (default /var/cache/tavimor-debian13) for later runs, which bring it
#     up to date with apt-get when it was last updated more than a day ago;
#   - runs scripts/test.sh inside it with the stages "main package" and the build folder
#     <build>-debian13: the build and test packages are installed there by scripts/install-deps.sh,
#     the main tests run under the root's own Xvfb and session bus, and the package built there is
#     installed, run and purged there.
# The root gets /proc, /sys, /dev, a fresh /dev/shm and /run, and this clone at its own path. All
# of them are mounted in a mount namespace of this run's own, with its processes in a PID namespace
# of their own: the mounts are never seen outside it, and they go, with every process started in
# the root, when the run ends, however it ends (a failure, Ctrl+C, a kill).
#
#   scripts/debian13.sh [CTEST ARGUMENTS...]
#
# The last line is the inner test command's "N passed, M failed". Exit status: 0 passed,
# 1 failed, 77 skipped (not root, outside CI: making the root and mounting need root).
set -euo pipefail
cd "$(dirname "$0")/.."
clone=$PWD
export LC_ALL=C

suite=trixie
cache=${TAVIMOR_DEBIAN13_CACHE:-/var/cache/tavimor-debian13}
root=$cache/root
build=${TAVIMOR_TEST_BUILD_DIR:-build/test}-debian13
refresh_after=$((24 * 60 * 60))

fail() {
  echo "FAILED: $*" >&2
  echo "0 passed, 1 failed"
  exit 1
}

if [[ $(id -u) -ne 0 ]]; then
  [[ ${CI:-} == true ]] && fail "the Debian 13 stage needs root (debootstrap, mounts), and CI must run it"
  echo "SKIPPED: the Debian 13 stage needs root (debootstrap, mounts)"
  echo "0 passed, 0 failed, 1 skipped"
  exit 77
fi
[[ $build == /* ]] || build=$clone/$build
case $build in
  "$clone"/*) ;;
  *) fail "the build folder $build must be inside the clone, which is the only folder the root sees" ;;
esac

trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -p "$cache"
# One run at a time uses the root.
exec {lock}>"$cache/lock"
if ! flock -n "$lock"; then
  echo "Waiting for another run to finish with $root" >&2
  flock "$lock"
fi

# The mirrors the host's apt uses, from its own configuration (sources.list or deb822 .sources).
sources=$(apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' |
          sort -u)
mirror=$(awk '$2 !~ /-/ { print $1; exit }' <<<"$sources")
security_mirror=$(awk '$2 ~ /-security$/ { print $1; exit }' <<<"$sources")
[[ -n $mirror ]] || fail "found no Debian mirror in the host's apt sources"
if [[ -z $security_mirror ]]; then
  echo "warning: the host's apt has no security suite; the root gets no security updates" >&2
fi

# Runs a command inside the root, in a mount and PID namespace of its own (see the top).
in_root() {
  unshare --mount --propagation private --pid --fork --kill-child -- \
    bash -c "$(declare -f enter_root)"'; enter_root "$@"' enter_root "$root" "$clone" "$@"
}

# Inside the new namespaces: mounts what the engine and the build need, then runs the command in
# the root with a clean environment. The mounts end with the namespace; the trap only makes the
# order explicit when the command ends normally.
enter_root() {
  root=$1 clone=$2
  shift 2
  set -euo pipefail
  trap 'umount -R "$root" 2>/dev/null || umount -Rl "$root" 2>/dev/null || true' EXIT
  # The root must be a mount point of its own: the engine's sandbox (bwrap) makes / a slave mount,
  # and fails with "Failed to make / slave: Invalid argument" on a plain folder.
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"
  mount -t tmpfs -o nosuid,nodev,mode=1777 shm "$root/dev/shm"
  mount -t tmpfs -o nosuid,nodev,mode=755 run "$root/run"
  mount -t tmpfs -o nosuid,nodev,mode=1777 tmp "$root/tmp"
  mkdir -p "$root$clone"
  mount --bind "$clone" "$root$clone"
  # The root shares the host's network: its names and name servers are the host's.
  local file
  for file in /etc/hosts /etc/resolv.conf; do
    [[ -f $file ]] || continue
    [[ -e $root$file && ! -L $root$file ]] || { rm -f "$root$file"; touch "$root$file"; }
    mount --bind -o ro "$(realpath "$file")" "$root$file"
  done
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    TERM="${TERM:-dumb}" ${CI:+CI="$CI"} \
    chroot "$root" "$@"
}

apt_in_root=(env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300)

if [[ ! -f $root/etc/debian_version ]]; then
  echo "Making the Debian 13 root $root from $mirror" >&2
  rm -rf "$root" "$root.partial"
  # Made beside its final place and moved there only when complete, so that an interrupted run
  # leaves nothing that a later run would take for a root.
  debootstrap --variant=minbase "$suite" "$root.partial" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -20 "$cache/debootstrap.log" >&2; rm -rf "$root.partial"; fail "debootstrap failed; see $cache/debootstrap.log"; }
  {
    echo "Types: deb"
    echo "URIs: $mirror"
    echo "Suites: $suite $suite-updates"
    echo "Components: main"
    echo "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
    if [[ -n $security_mirror ]]; then
      echo
      echo "Types: deb"
      echo "URIs: $security_mirror"
      echo "Suites: $suite-security"
      echo "Components: main"
      echo "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
    fi
  } >"$root.partial/etc/apt/sources.list.d/debian.sources"
  rm -f "$root.partial/etc/apt/sources.list"
  # A build root needs no manuals or translated documentation; leaving them out saves a few hundred
  # MiB and man-db's index run on every install.
  cat >"$root.partial/etc/dpkg/dpkg.cfg.d/excludes" <<'END'
path-exclude=/usr/share/man/*
path-exclude=/usr/share/info/*
path-exclude=/usr/share/doc/*
path-include=/usr/share/doc/*/copyright
END
  rm -f "$cache/updated"
  mv "$root.partial" "$root"
  echo "Made the root in $SECONDS s" >&2
fi

# Updates and upgrades once a day; the packages the tests need are installed by test.sh inside.
if [[ ! -f $cache/updated ]] || (( $(date +%s) - $(stat -c %Y "$cache/updated") > refresh_after )); then
  echo "Updating the Debian 13 root" >&2
  in_root "${apt_in_root[@]}" update >"$cache/apt.log" 2>&1 &&
    in_root "${apt_in_root[@]}" upgrade >>"$cache/apt.log" 2>&1 ||
    { tail -20 "$cache/apt.log" >&2; fail "apt-get update/upgrade in the root failed; see $cache/apt.log"; }
  touch "$cache/updated"
  echo "Updated the root; $SECONDS s so far" >&2
fi
# A run stopped while apt was installing leaves packages unpacked but not configured.
in_root env DEBIAN_FRONTEND=noninteractive dpkg --configure -a >>"$cache/apt.log" 2>&1 ||
  { tail -20 "$cache/apt.log" >&2; fail "dpkg --configure -a in the root failed; see $cache/apt.log"; }
echo "Debian $(cat "$root/etc/debian_version") in $root" >&2

# The inner run's own closing line is this script's closing line.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
# File by file, not as unity builds: the default stages build the other way, so between them every
# source is also compiled on its own, as a deployer's plain configure compiles it.
in_root env TAVIMOR_TEST_STAGES="main package" TAVIMOR_TEST_BUILD_DIR="$build" TAVIMOR_UNITY_BUILD=OFF \
  ${TAVIMOR_PACKAGE_TEST_PORT:+TAVIMOR_PACKAGE_TEST_PORT="$TAVIMOR_PACKAGE_TEST_PORT"} \
  "$clone/scripts/test.sh" "$@" 2>&1 | tee "$log" || status=$?
summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$log" | tail -1 || true)
[[ -n $summary ]] || fail "the test command in the root ended (status $status) without its summary"
for deb in "$build"/tavimor-doctor_*.deb; do
  [[ -f $deb ]] && echo "Built in the root: $deb, Depends: $(dpkg-deb -f "$deb" Depends)"
done
echo "$summary"
exit "$status"

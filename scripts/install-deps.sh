#!/usr/bin/env bash
# Installs the Debian packages a purpose needs, only those that are missing.
#   scripts/install-deps.sh build   compiler, CMake and the libraries the program links
#   scripts/install-deps.sh test    build + GoogleTest, Xvfb, a session bus and input tools
#   scripts/install-deps.sh run     build + what the demo run needs without a display
#   scripts/install-deps.sh bench   run + Chromium and the X headers the benchmark's frame watcher needs
#   scripts/install-deps.sh debian13  what scripts/debian13.sh needs to make its Debian 13 root
#   scripts/install-deps.sh windows   the Windows build's cross-compiler, Wine to run its tests, NSIS
set -euo pipefail

build=(cmake g++ make pkg-config libgtkmm-4.0-dev libwebkitgtk-6.0-dev libsoup-3.0-dev libgnutls28-dev openssl ca-certificates
       gstreamer1.0-plugins-base gstreamer1.0-plugins-good)
display=(xvfb xauth dbus dbus-x11 x11-apps imagemagick)
packaging=(desktop-file-utils appstream dpkg-dev file)
bench=(chromium libx11-dev libxdamage-dev python3)
debian13=(debootstrap util-linux mount)
# The .NET SDK (dotnet), which restores the WebView2 SDK, is the machine's own.
windows=(cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 nsis googletest xvfb xauth xdotool
         imagemagick x11-utils)
test=(ninja-build lld libgtest-dev libgmock-dev xdotool openbox at-spi2-core python3 python3-gi gir1.2-atspi-2.0 hunspell-en-us softhsm2 gnutls-bin locales
      x11-utils)

case "${1:-build}" in
  build) wanted=("${build[@]}") ;;
  run)   wanted=("${build[@]}" "${display[@]}") ;;
  bench) wanted=("${build[@]}" "${display[@]}" "${bench[@]}") ;;
  test)  wanted=("${build[@]}" "${display[@]}" "${test[@]}" "${packaging[@]}") ;;
  debian13) wanted=("${debian13[@]}") ;;
  windows) wanted=("${windows[@]}") ;;
  *) echo "usage: $0 build|run|bench|test|debian13|windows" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
# Another apt run (a developer's, another build's) holds the lock for a while; wait for it.
lock_wait=(-o DPkg::Lock::Timeout=300)
"${sudo[@]}" apt-get update -qq "${lock_wait[@]}"
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${lock_wait[@]}" --no-install-recommends "${missing[@]}" >&2

#!/usr/bin/env bash
# The Windows x64 build, made here: MinGW-w64 cross-compiles it, Wine runs its tests.
#   scripts/windows.sh build            installs what it needs (MinGW, Wine, NSIS, the WebView2 SDK),
#                                       prepares the Wine folder, configures and builds $TAVIMOR_WINDOWS_BUILD
#                                       (default build/windows)
#   scripts/windows.sh wine COMMAND...  runs COMMAND with the Wine folder's environment and a Wine
#                                       server of its own for the display it is given (DISPLAY); the
#                                       test stage runs CTest this way under its own Xvfb
# Everything downloaded or made outside the build folder is kept in $TAVIMOR_CACHE (default
# ~/.cache/tavimor): the WebView2 SDK (restored by the .NET SDK's NuGet client) and the Wine folder.
set -euo pipefail
cd "$(dirname "$0")/.."

cache=${TAVIMOR_CACHE:-$HOME/.cache/tavimor}
build=${TAVIMOR_WINDOWS_BUILD:-build/windows}
export WINEPREFIX=${TAVIMOR_WINEPREFIX:-$cache/wine}
export WINEDEBUG=-all
# The newest version of the SDK that the project's package source serves.
webview2_version=1.0.4314.35
webview2_sdk=$cache/nuget/microsoft.web.webview2/$webview2_version

restore_webview2_sdk() {
  [[ -f $webview2_sdk/build/native/include/WebView2.h ]] && return 0
  # A project that only references the package, restored outside the clone.
  local project=$cache/webview2-restore
  mkdir -p "$project"
  cat >"$project/webview2-restore.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>netstandard2.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Microsoft.Web.WebView2" Version="$webview2_version" />
  </ItemGroup>
</Project>
PROJECT
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 dotnet restore "$project/webview2-restore.csproj" \
    --packages "$cache/nuget" >&2
}

# The Wine folder, made once: no prompt for Mono or Gecko (the program needs neither), a virtual
# desktop as large as the test stage's X screen (without a window manager each closed top-level
# window otherwise costs two seconds), and
# no "Program Error" dialog waiting for a click after a crash.
prepare_wine() {
  [[ -f $WINEPREFIX/.tavimor-ready ]] && return 0
  mkdir -p "$WINEPREFIX"
  WINEDLLOVERRIDES="mscoree,mshtml=" xvfb-run -a wine wineboot -i >&2
  xvfb-run -a bash -c '
    wine reg add "HKCU\\Software\\Wine\\Explorer" /v Desktop /d Default /f &&
    wine reg add "HKCU\\Software\\Wine\\Explorer\\Desktops" /v Default /d 1600x1000 /f &&
    wine reg add "HKCU\\Software\\Wine\\WineDbg" /v ShowCrashDialog /t REG_DWORD /d 0 /f &&
    wineserver -w' >&2
  touch "$WINEPREFIX/.tavimor-ready"
}

case "${1:-}" in
  build)
    scripts/install-deps.sh windows
    restore_webview2_sdk
    prepare_wine
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DBUILD_TESTING=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
      -DCMAKE_UNITY_BUILD="${TAVIMOR_UNITY_BUILD:-ON}" -DTAVIMOR_WEBVIEW2_SDK="$webview2_sdk" >/dev/null
    cmake --build "$build" -j"$(nproc)"
    ;;
  wine)
    shift
    # A server of this display's own, ended with the command: the next run may have another display.
    wineserver -p
    # Wine's own processes (services, the virtual desktop) start here, holding none of the
    # command's output pipes open after it ends.
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    status=0
    "$@" || status=$?
    wineserver -k || true
    exit "$status"
    ;;
  *)
    echo "usage: $0 build | wine COMMAND..." >&2
    exit 2
    ;;
esac

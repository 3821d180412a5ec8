#!/usr/bin/env bash
# The installer under Wine: a silent per-user install puts the program, WebView2Loader.dll, the
# uninstaller and the Start-menu shortcut in place (saying that the WebView2 runtime is missing:
# Wine has none), and a silent uninstall removes them all. Runs in the test stage's Wine.
set -euo pipefail
installer=$1
: "${WINEPREFIX:?set by scripts/windows.sh}"
export WINEDEBUG=-all
wine=${TAVIMOR_WINE:-wine}

unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
local_app_data=$(unix_path "$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")
start_menu=$(unix_path "$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")/Microsoft/Windows/Start\ Menu/Programs
folder="$local_app_data/Programs/Tavimor Doctor APP"
shortcut="$start_menu/Tavimor Doctor APP.lnk"
fail() { echo "installer_test: $*" >&2; exit 1; }

rm -rf "$folder" "$shortcut"
"$wine" "$installer" /S </dev/null >/dev/null 2>&1 || fail "the silent install failed"
for file in tavimor-doctor.exe WebView2Loader.dll uninstall.exe; do
  [[ -f $folder/$file ]] || fail "$file is not installed in $folder"
done
[[ -f $shortcut ]] || fail "no Start-menu shortcut at $shortcut"
"$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TavimorDoctorApp' </dev/null >/dev/null 2>&1 ||
  fail "not listed among the user's programs"

"$wine" "$folder/uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the silent uninstall failed"
# The uninstaller copies itself away and finishes from there: wait for it.
for _ in $(seq 1 100); do
  [[ -e $folder ]] || break
  sleep 0.2
done
[[ ! -e $folder ]] || fail "left behind: $(ls -A "$folder")"
[[ ! -e $shortcut ]] || fail "the shortcut is left behind"
! "$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TavimorDoctorApp' </dev/null >/dev/null 2>&1 ||
  fail "still listed among the user's programs"
echo "installer_test: installed and uninstalled cleanly ($(stat -c %s "$installer") bytes)"

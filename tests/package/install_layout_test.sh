#!/usr/bin/env bash
# Installs a build into an empty staging folder (DESTDIR) under /usr, as the Debian package does,
# and checks that exactly the program, its desktop entry, its icon and its AppStream metadata
# land there, and that the installed desktop entry and metadata are valid and point at them.
#
#   tests/package/install_layout_test.sh CMAKE BUILD_DIR WORK_DIR
set -euo pipefail
export LC_ALL=C

if [[ $# -ne 3 ]]; then
  echo "usage: $0 CMAKE BUILD_DIR WORK_DIR" >&2
  exit 2
fi
cmake=$1 build=$2 stage=$3/stage
app_id=org.tavimor.DoctorApp

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

rm -rf "$stage"
mkdir -p "$stage"
DESTDIR=$stage "$cmake" --install "$build" --prefix /usr >"$3/install.log" 2>&1 ||
  { cat "$3/install.log" >&2; fail "cmake --install failed"; }

expected="usr/bin/tavimor-doctor
usr/share/applications/$app_id.desktop
usr/share/icons/hicolor/scalable/apps/$app_id.svg
usr/share/metainfo/$app_id.metainfo.xml"
actual=$(cd "$stage" && find . ! -type d | sed 's|^\./||' | sort)
if [[ $actual != "$expected" ]]; then
  echo "expected exactly:" >&2
  echo "$expected" >&2
  echo "installed:" >&2
  echo "$actual" >&2
  fail "the installed files differ"
fi

[[ -x $stage/usr/bin/tavimor-doctor ]] || fail "the program is not executable"
desktop=$stage/usr/share/applications/$app_id.desktop
metainfo=$stage/usr/share/metainfo/$app_id.metainfo.xml
desktop-file-validate "$desktop" || fail "the installed desktop entry is not valid"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "the installed metainfo is not valid"

# The entry names the program, starts the installed binary through PATH, and shows the installed
# icon; the metadata launches that entry.
key() { sed -n "s/^$1=//p" "$desktop"; }
[[ $(key Name) == "Tavimor Doctor APP" ]] || fail "Name is '$(key Name)'"
[[ $(key Exec) == tavimor-doctor ]] || fail "Exec is '$(key Exec)', not the installed program's name"
[[ $(key Icon) == "$app_id" ]] || fail "Icon is '$(key Icon)', not the installed icon's name"
[[ -n $(key Categories) ]] || fail "no Categories"
[[ $(key X-GNOME-SingleWindow) == true ]] || fail "the entry does not declare a single main window"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $app_id.desktop"
grep -q "<binary>tavimor-doctor</binary>" "$metainfo" || fail "the metainfo does not provide the binary"
grep -q "<svg" "$stage/usr/share/icons/hicolor/scalable/apps/$app_id.svg" || fail "the icon is not SVG"
# The backend's hooks for its own window tests (running script in the page, snapshots, what the
# view shows) are built only with the tests: the installed program carries none of them. The
# program itself runs one script of its own, in a script world of its own (the engine quirk that
# loads the front end as the page's navigation), so the check is on the hooks' own symbols (the
# installed program keeps its symbol table) and on the snapshot call that only they make.
program=$stage/usr/bin/tavimor-doctor
[[ -n $(nm -C --defined-only "$program" | head -1) ]] || fail "the installed program has no symbol table to check"
if nm -C --defined-only "$program" | grep -q "tavimor::browser::webkit::testing::" ||
   nm -D --undefined-only "$program" | grep -q "webkit_web_view_get_snapshot"; then
  fail "the program takes page snapshots or runs script for tests: the test hooks are linked in"
fi
if nm -C "$stage/usr/bin/tavimor-doctor" 2>/dev/null | grep -q "browser::webkit::testing::"; then
  fail "the program carries the backend's test hooks"
fi
echo "Installed layout is as expected"

#!/usr/bin/env bash
# cmake --install into a fresh prefix: both programs, the desktop entry
# (valid, naming the program and the icon) and the 32 x 32 icon.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/morvane bin/morvane-cli; do [ -x "$prefix/$f" ] || fail "no $f"; done
entry=$prefix/share/applications/morvane.desktop
icon=$prefix/share/icons/hicolor/32x32/apps/morvane.png
[ -f "$entry" ] || fail "no desktop entry"
[ -f "$icon" ] || fail "no icon"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qx 'Exec=morvane' "$entry" || fail "the entry does not start morvane"
grep -qx 'Icon=morvane' "$entry" || fail "the entry does not name the icon"
identify -format '%wx%h' "$icon" | grep -qx 32x32 || fail "the icon is not 32 x 32"
"$prefix/bin/morvane" --version | grep -q '^morvane ' || fail "the installed program does not run"
echo ok

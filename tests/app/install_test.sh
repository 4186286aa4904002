#!/usr/bin/env bash
# cmake --install into a fresh prefix: both programs, the desktop entry
# (valid, naming the program and the icon, starting it in its data folder),
# the icon as SVG and at every size, the AppStream metainfo (valid, with a
# screenshot and this version's release) and the manual pages.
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
grep -qx 'Exec=morvane --data-folder' "$entry" || fail "the entry does not start morvane in its data folder"
grep -qx 'Icon=morvane' "$entry" || fail "the entry does not name the icon"
identify -format '%wx%h' "$icon" | grep -qx 32x32 || fail "the icon is not 32 x 32"
for size in 48 64 128 256; do
  identify -format '%wx%h' "$prefix/share/icons/hicolor/${size}x${size}/apps/morvane.png" |
    grep -qx "${size}x${size}" || fail "no ${size} x ${size} icon"
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/morvane.svg" || fail "no scalable icon"
metainfo=$(ls "$prefix"/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net "$metainfo" >/dev/null || fail "the metainfo is not valid"
version=$("$prefix/bin/morvane" --version | sed 's/^morvane //')
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo lacks release $version"
grep -q '<screenshot type="default">' "$metainfo" || fail "the metainfo has no screenshot"
grep -q '<launchable type="desktop-id">morvane.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not name the desktop entry"
for page in morvane morvane-cli; do
  MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "^NAME" ||
    fail "man $page does not render"
done
"$prefix/bin/morvane" --version | grep -q '^morvane ' || fail "the installed program does not run"
unit=$prefix/lib/systemd/user/morvane-station.service
grep -qx 'ExecStart=morvane-cli station' "$unit" && grep -qx 'Restart=on-failure' "$unit" ||
  fail "no systemd user unit that runs morvane-cli station"
echo ok

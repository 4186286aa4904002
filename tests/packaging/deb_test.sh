#!/usr/bin/env bash
# The Debian package as a user meets it: CPack makes it from this build,
# lintian finds no errors, its dependencies are packages of this system, and
# installed into a private dpkg root (never this machine's own) both
# programs run: morvane --version, morvane-cli encode and decode of a small
# picture. Removed again, it leaves none of its files behind.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/morvane_*.deb)
version=$(sed -n -E 's/^CMAKE_PROJECT_VERSION:STATIC=(.*)/\1/p' "$build/CMakeCache.txt")
[ "$(dpkg-deb -f "$deb" Package)" = morvane ] || fail "the package is not named morvane"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version), not $version"
lintian --fail-on error "$deb" || fail "lintian reports errors"

# shlibdeps: what the binaries link, named as packages this machine has.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6multimedia6 libsndfile1 libsoxr0 libc6; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
for p in $(tr ',' '\n' <<<"$depends" | sed -E 's/^ *([^ ]+).*/\1/'); do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    fail "dependency $p is not a package of this system"
done

contents=$(dpkg-deb -c "$deb")
for f in usr/bin/morvane usr/bin/morvane-cli usr/share/applications/morvane.desktop \
  usr/share/icons/hicolor/scalable/apps/morvane.svg usr/share/man/man1/morvane.1.gz \
  usr/share/man/man1/morvane-cli.1.gz usr/share/bash-completion/completions/morvane-cli \
  usr/share/bash-completion/completions/morvane usr/share/doc/morvane/copyright \
  usr/lib/systemd/user/morvane-station.service; do
  grep -q " \./$f\$" <<<"$contents" || fail "the package lacks /$f"
done
for size in 32 48 64 128 256; do
  grep -q " \./usr/share/icons/hicolor/${size}x${size}/apps/morvane.png\$" <<<"$contents" ||
    fail "the package lacks the ${size} px icon"
done
grep -q ' \./usr/share/metainfo/.*\.metainfo\.xml$' <<<"$contents" || fail "no metainfo"

# A root of our own: dpkg's admin folder in it, its log beside it, no
# maintainer scripts run in a chroot (the package has none).
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg=(dpkg --root="$root" --log="$work/dpkg.log" --force-script-chrootless --force-not-root)
"${dpkg[@]}" --force-depends -i "$deb" >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out"; fail "install"; }
"${dpkg[@]}" -s morvane | grep -q '^Status: install ok installed' || fail "not installed"
owned=$("${dpkg[@]}" -L morvane)

"$root/usr/bin/morvane" --version | grep -qx "morvane $version" || fail "the installed morvane --version"
convert -size 160x120 gradient:black-white "$work/picture.png"
"$root/usr/bin/morvane-cli" encode "$work/picture.png" -o "$work/signal.wav" --frames 3 ||
  fail "the installed morvane-cli encode"
(cd "$work" && "$root/usr/bin/morvane-cli" decode signal.wav -o received.png) ||
  fail "the installed morvane-cli decode"
[ "$(identify -format '%wx%h' "$work/received.png")" = 160x120 ] || fail "no 160 x 120 picture received"
# The gradient comes back: darker at the top than in the middle, lighter
# at the bottom.
band() { convert "$work/received.png" -crop "160x10+0+$1" -format '%[fx:int(255*mean)]' info:; }
top=$(band 5) middle=$(band 55) bottom=$(band 100)
[ $((middle - top)) -gt 20 ] && [ $((bottom - middle)) -gt 20 ] ||
  fail "the received picture is not the gradient ($top, $middle, $bottom)"

"${dpkg[@]}" -r morvane >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out"; fail "remove"; }
while IFS= read -r f; do
  [ -d "$root$f" ] && continue
  [ -e "$root$f" ] && fail "$f is left after removal"
done <<<"$owned"
left=$(find "$root" -mindepth 1 -not -path "$root/var/lib/dpkg*" -not -type d)
[ -z "$left" ] || fail "left after removal: $left"
echo ok

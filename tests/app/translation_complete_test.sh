#!/usr/bin/env bash
# Every text that lupdate collects from the window's sources (MORVANE_TEXT,
# Tr, tr) has a finished English translation in translations/morvane_en.ts,
# and the translation holds no text that the sources no longer have.
#   translation_complete_test.sh LUPDATE APP_SOURCE_DIR
set -euo pipefail
lupdate=$1
app=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$app/translations/morvane_en.ts" "$work/morvane_en.ts"
# The same options as the build's update_translations target.
"$lupdate" -tr-function-alias QT_TR_NOOP+=MORVANE_TEXT -locations none -no-obsolete \
  "$app"/*.cpp "$app"/*.h -ts "$work/morvane_en.ts" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
status=0
if grep -q 'type="unfinished"' "$work/morvane_en.ts"; then
  echo "texts without an English translation (build update_translations, then translate them):"
  grep -B2 'type="unfinished"' "$work/morvane_en.ts" | grep '<source>' | sed 's/ *<source>\(.*\)<\/source>/  \1/'
  status=1
fi
if ! diff -u "$app/translations/morvane_en.ts" "$work/morvane_en.ts" >"$work/diff"; then
  echo "translations/morvane_en.ts is not as lupdate leaves it:"
  cat "$work/diff"
  status=1
fi
[ "$status" -eq 0 ] && echo "every text translated"
exit "$status"

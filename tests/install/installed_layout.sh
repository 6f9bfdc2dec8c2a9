#!/usr/bin/env bash
# installed_layout.sh PREFIX MODULE_DIR
# The installed files sit where the desktop looks for them, the entry starts the
# program on the PATH and takes the sign-in link, and each fixed-size icon is the
# size its folder names.
set -euo pipefail
prefix=$1 module_dir=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
for f in bin/quorrel "$module_dir/quorrel_browser.so" "$module_dir/quorrel_script.so" "$module_dir/quorrel_pdf.so" \
         "$module_dir/quorrel_print.so" "$module_dir/quorrel_office.so" share/man/man1/quorrel.1.gz \
         share/doc/quorrel/copyright share/doc/quorrel/changelog.gz \
         share/applications/com.quorrel.Quorrel.desktop share/metainfo/com.quorrel.Quorrel.metainfo.xml \
         share/icons/hicolor/scalable/apps/com.quorrel.Quorrel.svg; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
[ -x "$prefix/bin/quorrel" ] || fail "bin/quorrel is not executable"
# The local backend is for development: only installed when asked for.
[ ! -e "$prefix/bin/quorrel-devbackend" ] || fail "bin/quorrel-devbackend is installed without QUORREL_INSTALL_DEVBACKEND"
entry="$prefix/share/applications/com.quorrel.Quorrel.desktop"
grep -qx 'Exec=quorrel %u' "$entry" || fail "the entry does not run quorrel %u"
grep -qx 'MimeType=x-scheme-handler/com.quorrel.quorrel;' "$entry" || fail "the entry does not take the sign-in link"
grep -qx 'Icon=com.quorrel.Quorrel' "$entry" || fail "the entry names another icon"
for size in 48 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/com.quorrel.Quorrel.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  # The PNG header: signature, then the IHDR chunk with width and height (big-endian).
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
  w=$(( (w1 << 24) | (w2 << 16) | (w3 << 8) | w4 )) h=$(( (h1 << 24) | (h2 << 16) | (h3 << 8) | h4 ))
  [ "$w" -eq "$size" ] && [ "$h" -eq "$size" ] || fail "the ${size}x${size} icon is ${w}x${h}"
done
echo PASS

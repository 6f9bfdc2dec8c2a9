#!/usr/bin/env bash
# package_matches_install.sh BUILD_DIR PREFIX WORK
# Builds the Debian package from the finished build folder and compares its files
# with what `cmake --install` put into PREFIX: the same paths, all under /usr.
set -euo pipefail
build=$1 prefix=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
debs=("$work"/quorrel_*.deb)
[ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ] || { echo "no single quorrel_*.deb in $work" >&2; ls "$work" >&2; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Every entry under /usr; files and links compared with the install's.
listing=$(dpkg-deb -c "$deb")
outside=$(printf '%s\n' "$listing" | awk '{ print $6 }' | grep -v -e '^\./$' -e '^\./usr/' || true)
[ -z "$outside" ] || { echo "outside /usr:" >&2; echo "$outside" >&2; exit 1; }
printf '%s\n' "$listing" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort > "$work/package.list"
(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort) > "$work/install.list"
if ! diff -u "$work/install.list" "$work/package.list"; then
  echo "the package's files differ from the install's (- install, + package)" >&2
  exit 1
fi

# The run-time libraries' packages are computed, not left out.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets libqt6webenginewidgets libqcoro6core libqt6keychain libsimdjson libquazip1-qt6; do
  case "$depends" in *"$lib"*) ;; *) echo "Depends lacks $lib" >&2; exit 1 ;; esac
done
echo "PASS: $(wc -l < "$work/package.list") files"

#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian and npm only.
# Idempotent and quiet when everything is already there.
set -euo pipefail

APT_PACKAGES=(
  build-essential cmake ninja-build ccache lld universal-ctags pkg-config git openssl
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-svg-dev qt6-declarative-dev libxcb1-dev
  qt6-webengine-dev qt6-pdf-dev qt6-httpserver-dev qt6-websockets-dev
  libqt6sql6-sqlite qt6-image-formats-plugins libgl-dev
  qcoro-qt6-dev qtkeychain-qt6-dev
  libbenchmark-dev libgtest-dev
  libjs-highlight.js
  qt6-translations-l10n
  fonts-inter
  fonts-noto-cjk
  fonts-noto-color-emoji
  unicode-data
  xvfb
  xauth
  xdotool
  x11-apps
  at-spi2-core
  python3-pyatspi
  gir1.2-atspi-2.0
  sqlite3
  dbus
  dbus-x11
  curl
  libnss3-tools
  zlib1g-dev
  libfreexl-dev
  libicu-dev
  libsqlite3-dev
  libsimdjson-dev
  libquazip1-qt6-dev
  qt6-base-private-dev
  desktop-file-utils
  appstream
  dpkg-dev
  lintian
)
# A machine may carry a Node.js build that bundles npm; Debian's npm conflicts with it.
command -v npm >/dev/null 2>&1 || APT_PACKAGES+=(nodejs npm)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "[deps] installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages embedded in the app and used by tests: installed from the lock files.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Each area that runs npm packages (icons, test peers) keeps its own package.json.
for dir in resources $(cd "$root" && ls -d tests/*/peer tests/*/*/peer devbackend/peer 2>/dev/null); do
  if [ -f "$root/$dir/package.json" ]; then
    if [ ! -d "$root/$dir/node_modules" ] || [ "$root/$dir/package-lock.json" -nt "$root/$dir/node_modules/.package-lock.json" ]; then
      echo "[deps] npm ci in $dir"
      (cd "$root/$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    fi
  fi
done

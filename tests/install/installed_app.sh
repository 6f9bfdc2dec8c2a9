#!/usr/bin/env bash
# installed_app.sh BUILD_DIR DEVBACKEND PROBE_PLUGIN MODULE_DIR
# Installs the build into a fresh prefix outside the build folder and starts the
# installed quorrel against the local backend under the display the tests run on
# (Xvfb). The probe plugin inside it reports what a user would see: the sign-in
# page; after the sign-in, the workspace; a web tab, whose browser module must be
# the installed one, with nothing of the build folder loaded.
set -euo pipefail
build=$(cd "$1" && pwd) devbackend=$2 probe=$3 module_dir=$4
work=$(mktemp -d)
backend=""
app=""
cleanup() {
  # The app, its private bus and the web engine's helpers: one process group.
  [ -n "$app" ] && kill -- -"$app" 2>/dev/null || true
  [ -n "$backend" ] && kill "$backend" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" TERM INT

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/quorrel" ] || { echo "no bin/quorrel installed" >&2; exit 1; }
# The probe from a copy too, so that any file mapped from the build folder is the app's.
mkdir -p "$work/plugins/generic" "$work/bin" "$work/run" "$work/home"
chmod 700 "$work/run"
cp "$probe" "$work/plugins/generic/"

"$devbackend" --data "$work/data" --env-file "$work/backend.env" --memory &
backend=$!
for _ in $(seq 1 600); do [ -f "$work/backend.env" ] && break; sleep 0.1; done
[ -f "$work/backend.env" ] || { echo "the local backend did not start" >&2; exit 1; }
# SUPABASE_URL, SUPABASE_ANON_KEY, QUORREL_DEV_CA and the test hooks' secret.
set -a; . "$work/backend.env"; set +a

# The "browser" the app opens the sign-in page in: fetches it and approves the
# request as the user would, through the backend's test hook.
cat > "$work/bin/xdg-open" <<'BROWSER'
#!/bin/sh
url=$1
curl -fsS --cacert "$QUORREL_DEV_CA" "$url" >/dev/null
id=$(printf '%s\n' "$url" | sed -n 's/.*[?&]request_id=\([^&]*\).*/\1/p')
curl -fsS --cacert "$QUORREL_DEV_CA" -H 'content-type: application/json' \
  -H "x-admin-secret: $QUORREL_DEV_ADMIN_SECRET" \
  -d "{\"request_id\":\"$id\",\"email\":\"demo@quorrel.local\"}" \
  "$SUPABASE_URL/__admin/web-login/approve" >/dev/null
BROWSER
chmod +x "$work/bin/xdg-open"

# Where the system allows a mount namespace (root, as in CI), the app runs with an
# empty folder mounted over the build folder: nothing there can be found. Elsewhere
# the memory map below still shows that nothing from it was loaded.
hide=()
if unshare -m true 2>/dev/null; then
  hide=(unshare -m sh -c 'mount -t tmpfs -o ro,size=4k none "$0" && exec "$@"' "$build")
  [ -z "$("${hide[@]}" ls -A "$build")" ] || { echo "the build folder could not be hidden" >&2; exit 1; }
  echo "the build folder is hidden from the app"
fi

report="$work/report"
: > "$report"
# A bus of its own: the single-instance name must not meet another test's app.
# Chromium's sandbox cannot start as root (CI), and there is no GPU.
(cd "$work" && exec setsid env PATH="$work/bin:$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
  XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" \
  QUORREL_WEB_URL="$SUPABASE_URL" QT_PLUGIN_PATH="$work/plugins" QT_QPA_GENERIC_PLUGINS=quorrelprobe \
  QUORREL_PROBE_REPORT="$report" QUORREL_PROBE_PAGE="$SUPABASE_URL/" QUORREL_PROBE_BUILD_DIR="$build" \
  QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu \
  "${hide[@]}" dbus-run-session -- "$prefix/bin/quorrel") &
app=$!
# The probe gives up after two minutes and quits the app; this waits a little longer.
for _ in $(seq 1 1500); do
  kill -0 "$app" 2>/dev/null || break
  grep -q -e '^web view' -e '^timed out' "$report" && break
  sleep 0.1
done
cat "$report"
fail() { echo "FAIL: $*" >&2; exit 1; }
grep -qx 'sign-in page shown' "$report" || fail "the installed app did not show the sign-in page"
grep -qx 'workspace shown' "$report" || fail "the sign-in did not reach the workspace"
grep -qx 'web view shown' "$report" || fail "no web view was shown"
grep -qx "browser module: $prefix/$module_dir/quorrel_browser.so" "$report" ||
  fail "the browser module was not loaded from $prefix/$module_dir"
[ "$(grep -c '^browser module: ' "$report")" -eq 1 ] || fail "more than one browser module was loaded"
! grep -q '^from the build folder: ' "$report" || fail "the installed app loaded files from the build folder"
echo "PASS"

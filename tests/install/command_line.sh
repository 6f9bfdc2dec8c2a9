#!/usr/bin/env bash
# command_line.sh QUORREL
# --version and --help answer on a machine with no display (over SSH, in a script) and start no window:
# each exits 0 with its text, in the user's language.
set -euo pipefail
quorrel=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No display of any kind, no settings of a previous run.
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LANGUAGE -u LC_MESSAGES HOME="$work" XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work" "$@"
}

out=$(LC_ALL=C.UTF-8 run timeout 20 "$quorrel" --version) || fail "--version exited $?"
printf '%s\n' "$out" | grep -Eqx 'Quorrel [0-9]+\.[0-9]+\.[0-9]+' || fail "--version printed: $out"
out=$(LC_ALL=C.UTF-8 run timeout 20 "$quorrel" -v) || fail "-v exited $?"
printf '%s\n' "$out" | grep -Eqx 'Quorrel [0-9]+\.[0-9]+\.[0-9]+' || fail "-v printed: $out"

for flag in --help -h; do
  out=$(LC_ALL=C.UTF-8 run timeout 20 "$quorrel" "$flag") || fail "$flag exited $?"
  for expected in 'Usage: quorrel' '--version' 'link' 'SUPABASE_URL' 'QUORREL_DEV_CA'; do
    printf '%s\n' "$out" | grep -qF -- "$expected" || fail "$flag lacks '$expected': $out"
  done
done

# The help follows the language the interface would use.
out=$(LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 run timeout 20 "$quorrel" --help) || fail "--help in German exited $?"
printf '%s\n' "$out" | grep -qF 'Aufruf: quorrel' || fail "the German help is not in German: $out"

# Anything else is left to the application: an unknown option with --version still only prints the version.
out=$(LC_ALL=C.UTF-8 run timeout 20 "$quorrel" --version -platform offscreen) || fail "--version with Qt's options exited $?"
printf '%s\n' "$out" | grep -Eqx 'Quorrel [0-9.]+' || fail "--version with Qt's options printed: $out"
echo PASS

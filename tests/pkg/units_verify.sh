#!/bin/sh
# The systemd units, installed under a prefix of their own so the binaries
# they start exist, pass systemd-analyze verify without a word.
set -eu
build=$1
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is missing (tools/deps.sh test)"; exit 1; }
tmp=$(mktemp -d /tmp/vrix-units-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/usr" >/dev/null
units=$tmp/usr/lib/systemd/system
said=$(cd "$tmp" && MANPATH=$tmp/usr/share/man systemd-analyze verify \
    "$units/vrix-daily.timer" "$units/vrix-daily.service" "$units/vrix-daily-restart.service" \
    "$units/vrix-export.service" 2>&1) || { echo "$said"; exit 1; }
[ -z "$said" ] || { echo "$said"; exit 1; }
grep -q '^OnCalendar=\*-\*-\* 00:00:00$' "$units/vrix-daily.timer"
grep -q '^OnBootSec=' "$units/vrix-daily.timer"
grep -q '^KillSignal=SIGUSR2$' "$units/vrix-daily.service"

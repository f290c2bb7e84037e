#!/bin/sh
# cmake --install into a DESTDIR lays out the tree a packager expects, with the
# units naming the installed binaries, and the install manifest removes it all.
set -eu
build=$1
want=$2
tmp=$(mktemp -d /tmp/vrix-install-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
DESTDIR=$tmp/root cmake --install "$build" --prefix /usr >/dev/null
(cd "$tmp/root" && find . -type f -printf '%m %p\n' | sort) > "$tmp/got"
diff -u "$want" "$tmp/got"
grep -q '^ExecStart=/usr/bin/vrix -z ' "$tmp/root/usr/lib/systemd/system/vrix-daily.service"
grep -q '^ExecStart=/usr/bin/vrix-export ' "$tmp/root/usr/lib/systemd/system/vrix-export.service"
# What `make uninstall` does: the manifest names the files without DESTDIR.
while IFS= read -r f || [ -n "$f" ]; do rm -f "$tmp/root$f"; done < "$build/install_manifest.txt"
left=$(find "$tmp/root" ! -type d)
[ -z "$left" ] || { echo "left after uninstall: $left"; exit 1; }

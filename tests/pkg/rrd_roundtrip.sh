#!/bin/sh
# An rrd-mode capture: vrix-rrd-create's commands and the capture's update
# lines go through `rrdtool -`, and `rrdtool fetch` gives the values back.
set -eu
vrix=$1
fixtures=$2
create=$3
command -v rrdtool >/dev/null || { echo "rrdtool is missing (tools/deps.sh test)"; exit 1; }
tmp=$(mktemp -d /tmp/vrix-rrd-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
VRIX_ROOT=$fixtures/cg-a VRIXDEBUG=1 "$vrix" -R -F lines -s 1 -c 3 >/dev/null
sh "$create" lines > create
grep -q '^rrdtool create mem.rrd .* --step 1 DS:memtotal:GAUGE:2:U:U ' create
grep '^rrdtool update ' lines > updates
[ "$(wc -l < updates)" -gt 3 ]
cat create updates | sed 's/^rrdtool //' | rrdtool - > said 2>&1
if grep -v '^OK ' said; then exit 1; fi
# Every database holds the values its last update line gave.
for db in $(awk '{print $3}' create); do
    last=$(grep "^rrdtool update $db " updates | tail -n 1 | awk '{print $4}')
    t=${last%%:*}
    want=$(echo "$last" | cut -d: -f2- | tr ':' '\n')
    got=$(rrdtool fetch "$db" AVERAGE -r 1 -s $((t - 1)) -e "$t" |
        awk -v t="$t:" '$1 == t { for (i = 2; i <= NF; i++) print $i }')
    [ -n "$got" ] || { echo "$db: no row at $t"; exit 1; }
    echo "$want" > want
    echo "$got" > got
    paste want got | awk -v db="$db" '
        { w = ($1 == "U") ? "nan" : $1 + 0; g = ($2 ~ /nan/) ? "nan" : $2 + 0 }
        w == "nan" && g != "nan" || w != "nan" && (g == "nan" || (w - g) > 1e-6 || (g - w) > 1e-6) {
            print db ": " $1 " came back as " $2; bad = 1 }
        END { exit bad }'
done

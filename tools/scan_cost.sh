#!/bin/sh
# CPU per pass, syscalls per pass and peak RSS of capture -t over a process
# tree (DIR made by tools/proc_tree.py, or "-" for the real /proc):
#   tools/scan_cost.sh BUILD/vrix DIR [PASSES]
# CPU per pass is the difference of a run of PASSES+1 passes and one of 1,
# over PASSES, so the start-up cancels out.
vrix=$1 dir=$2 n=${3:-40}
out=$(mktemp -d)
run() {
    if [ "$dir" = - ]; then env VRIXDEBUG=1 "$@"; else env VRIXDEBUG=1 VRIX_ROOT="$dir" "$@"; fi
}
cpu() {  # user+sys seconds and peak RSS (KB) of one run of $1 passes
    run /usr/bin/time -f "%U %S %M" "$vrix" -f -t -s 0 -c "$1" -F "$out/c$1.vrix" 2>&1 >/dev/null | tail -1
}
set -- $(cpu 1); u1=$1 s1=$2
set -- $(cpu $((n + 1))); un=$1 sn=$2 rss=$3
echo "$un $sn $u1 $s1 $n $rss" | awk '{printf "cpu/pass %.0f us (user %.0f sys %.0f)  peak RSS %d KB\n", (($1+$2)-($3+$4))/$5*1e6, ($1-$3)/$5*1e6, ($2-$4)/$5*1e6, $6}'
if command -v strace >/dev/null; then
    run strace -f -c -o "$out/s1" "$vrix" -f -t -s 0 -c 1 -F "$out/t1.vrix" >/dev/null 2>&1
    run strace -f -c -o "$out/sn" "$vrix" -f -t -s 0 -c $((n + 1)) -F "$out/tn.vrix" >/dev/null 2>&1
    a=$(awk '/^-/{f++} f==2 && $NF=="total"{print $(NF-2); exit}' "$out/s1")
    b=$(awk '/^-/{f++} f==2 && $NF=="total"{print $(NF-2); exit}' "$out/sn")
    echo "syscalls/pass $(( (b - a) / n ))"
    awk -v n=$n 'NR>2 && $NF!="total" && $1!~/^-/ {c=$(NF-1); if ($(NF-1) ~ /^[0-9]+$/ && $NF !~ /^[0-9]+$/) print "  " $NF, int($4/n)}' "$out/sn" | sort -k2 -n -r | head -8
fi
rm -rf "$out"

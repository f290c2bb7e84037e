#!/bin/bash
# The bash completion offers the options, files where an option takes one,
# and the formats of vrix-export --format.
set -u
source "$1"
export PATH="$2:$PATH"  # the built vrix-export lists its own options
cd "$3"
status=0
expect() {
    local fn=$1 want=$2
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    $fn 2>/dev/null
    local got=" ${COMPREPLY[*]} "
    for w in $want; do
        [[ $got == *" $w "* ]] || { echo "$*: no $w in:$got"; status=1; }
    done
}
expect _vrix_export "openmetrics influx" vrix-export --format ""
expect _vrix_export "--format --follow --push --auth-file --timeout --help" vrix-export --
expect _vrix_export "http://" vrix-export --push h
expect _vrix_export "remote-write vm-import" vrix-export --protocol ""
expect _vrix_export "--listen --follow-dir --state --gzip --protocol" vrix-export --
expect _vrix "-F -g -i -z -R -V" vrix -
expect _vrix "README.md" vrix -F READ
expect _vrix "tools/deps.sh" vrix -g tools/de
expect _vrix "tests/golden/basic.vrix" vrix -i tests/golden/basic.v
expect _vrix_report "README.md" vrix-report R
expect _vrix_report "-o -t --help" vrix-report -
expect _vrix_rrd_create "tools/vrix-rrd-create" vrix-rrd-create tools/vrix-rr
exit $status

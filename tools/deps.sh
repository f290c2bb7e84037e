#!/bin/sh
# Installs the Debian packages a build (or a test run) needs and the machine lacks.
set -e
need=""
browser=""
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

have_cmd cmake || need="$need cmake"
have_cmd g++ || need="$need g++"
have_cmd make || need="$need make"
have_pkg libncurses-dev || [ -f /usr/include/ncurses.h ] || need="$need libncurses-dev"
# the exporter's --push speaks HTTP through libcurl
have_pkg libcurl4-openssl-dev || [ -f /usr/include/x86_64-linux-gnu/curl/curl.h ] || [ -f /usr/include/curl/curl.h ] || need="$need libcurl4-openssl-dev"
if [ "$1" = test ]; then
    have_pkg libgtest-dev || [ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
    have_cmd tmux || need="$need tmux"
    # the rrd lines are checked by the real tool
    have_cmd rrdtool || need="$need rrdtool"
    # locale sources, so a test can build a locale with a decimal comma
    [ -d /usr/share/i18n/locales ] || need="$need locales"
    # the servers the exporter's output is proven against, and the zones it converts
    have_cmd promtool || need="$need prometheus"
    have_cmd victoria-metrics || need="$need victoria-metrics"
    [ -f /usr/share/zoneinfo/Europe/Berlin ] || need="$need tzdata"
    # the report's browser check: zlib reads its screenshots
    [ -f /usr/include/zlib.h ] || need="$need zlib1g-dev"
    have_cmd chromium || browser="chromium"
fi
if [ "$1" = fuzz ]; then
    # libFuzzer and the sanitizers' runtime come with the distribution's clang
    have_cmd clang++ || need="$need clang"
    have_pkg libclang-rt-14-dev || ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need="$need libclang-rt-14-dev"
fi
[ -z "$need" ] && [ -z "$browser" ] && exit 0

echo "installing:$need $browser"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q || true
[ -z "$need" ] || $SUDO apt-get install -y -q $need
# Without the browser the rest still builds; its test then fails and says why.
if [ -n "$browser" ]; then
    $SUDO apt-get install -y -q $browser || echo "deps.sh: could not install chromium; the report's browser test will fail"
fi

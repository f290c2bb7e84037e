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
# its remote write: the request's protobuf and snappy; gzip of the other bodies through zlib
have_pkg libprotobuf-dev || [ -f /usr/include/google/protobuf/message_lite.h ] || need="$need libprotobuf-dev"
have_cmd protoc || need="$need protobuf-compiler"
have_pkg libsnappy-dev || [ -f /usr/include/snappy.h ] || need="$need libsnappy-dev"
have_pkg zlib1g-dev || [ -f /usr/include/zlib.h ] || need="$need zlib1g-dev"
# the exporter's --listen serves its page through cpp-httplib, found by pkg-config
have_cmd pkg-config || need="$need pkg-config"
have_pkg libcpp-httplib-dev || [ -f /usr/include/httplib.h ] || need="$need libcpp-httplib-dev"
if [ "$1" = test ]; then
    have_pkg libgtest-dev || [ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
    have_cmd tmux || need="$need tmux"
    # the rrd lines are checked by the real tool
    have_cmd rrdtool || need="$need rrdtool"
    # locale sources, so a test can build a locale with a decimal comma
    [ -d /usr/share/i18n/locales ] || need="$need locales"
    # the servers the exporter's output is proven against, and the zones it converts
    have_cmd promtool || need="$need prometheus"
    # the remote-write receiver the push is proven against
    have_cmd prometheus || need="$need prometheus"
    have_cmd victoria-metrics || need="$need victoria-metrics"
    have_cmd influxd || need="$need influxdb"
    [ -f /usr/share/zoneinfo/Europe/Berlin ] || need="$need tzdata"
    # the report's browser check: zlib reads its screenshots
    [ -f /usr/include/zlib.h ] || need="$need zlib1g-dev"
    have_cmd chromium || browser="chromium"
    # the man pages' render check, the units' check, the consumers of the file
    have_cmd groff || need="$need groff"
    have_cmd man || need="$need man-db"
    have_cmd systemd-analyze || need="$need systemd"
    have_cmd localedef || need="$need locales"
    [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import pandas' 2>/dev/null || need="$need python3-pandas"
fi
if [ "$1" = package ]; then
    # make package: the Debian build and its check
    have_cmd dpkg-buildpackage || need="$need dpkg-dev"
    have_cmd dh || need="$need debhelper"
    have_cmd lintian || need="$need lintian"
    have_cmd git || need="$need git"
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

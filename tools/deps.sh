#!/bin/sh
# Installs the Debian packages a build (or a test run) needs and the machine lacks.
set -e
need=""
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

have_cmd cmake || need="$need cmake"
have_cmd g++ || need="$need g++"
have_cmd make || need="$need make"
have_pkg libncurses-dev || [ -f /usr/include/ncurses.h ] || need="$need libncurses-dev"
if [ "$1" = test ]; then
    have_pkg libgtest-dev || [ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
    have_cmd tmux || need="$need tmux"
    # the disk rrd lines are fed to the real tool
    have_cmd rrdtool || need="$need rrdtool"
    # locale sources, so a test can build a locale with a decimal comma
    [ -d /usr/share/i18n/locales ] || need="$need locales"
fi
[ -z "$need" ] && exit 0

echo "installing:$need"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q || true
$SUDO apt-get install -y -q $need

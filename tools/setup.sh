#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Brindle need.
# Quick when everything is present: it asks dpkg first and calls apt-get only for what is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config make ccache mold clang clang-format libclang-rt-14-dev
  qt6-base-dev qt6-qpa-plugins qt6-declarative-dev qt6-websockets-dev qcoro-qt6-dev
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-controls qml6-module-qttest libqt6svg6
  libsodium-dev libssl-dev libsqlite3-dev sqlite3 nlohmann-json3-dev libpng-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsecret-1-dev dbus-daemon dbus-bin gnome-keyring
  libx11-dev libxcb1-dev libxcb-xfixes0-dev xvfb x11-xkb-utils xauth xclip xdotool trayer libgl1-mesa-dri fonts-droid-fallback
  libavahi-client-dev avahi-daemon python3-zeroconf iproute2 util-linux
  python3 python3-dissononce openssl libfaketime
  g++-mingw-w64-x86-64-posix googletest wine wine64
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root or sudo to install packages" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=600 update -q
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"

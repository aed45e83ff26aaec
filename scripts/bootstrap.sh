#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the hub needs.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  # toolchain
  clang-14 lld-14 cmake ninja-build pkg-config ccache
  # sanitizer and libFuzzer runtimes, and the symbolizer for their reports
  libclang-rt-14-dev llvm-14
  # Qt 6.4 with QML, Quick Controls and the tray/menu module
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-tools-dev-tools
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtquick-dialogs qml6-module-qt-labs-platform qml6-module-qttest
  qml6-module-qtqml qml6-module-qtquick-shapes libqt6svg6 qt6-qpa-plugins
  # the interface's look: symbol icons, a heavy serif for large titles, SVG pictures rendered at build time
  adwaita-icon-theme fonts-roboto-slab librsvg2-bin
  # libraries
  qcoro-qt6-dev libcurl4-openssl-dev libssl-dev openssl libplist-dev libqrencode-dev libsecret-1-dev
  libxcb1-dev
  # test and benchmark support
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  gnome-keyring dbus dbus-bin libglib2.0-bin
  xvfb xauth trayer x11-utils openbox
  # archive tools the installer runs, and tools the tests and benchmarks use
  unzip zip libarchive-tools curl procps coreutils zlib1g-dev
  # system interpreters that the running-app tests start on programs inside bundles: python,
  # perl with its modules, busybox (its shells and awk), GNU awk and mawk
  python3-minimal perl busybox gawk mawk
  # the desktop opener the hub opens web pages with
  xdg-utils
  # the autostart runner of bare window managers, one of the launchers the desktop-entry tests start
  dex
  # a QR-code reader that checks the codes the hub draws
  zbar-tools
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

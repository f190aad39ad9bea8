#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests, the demo and the
# screenshot scripts need. Run as root.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev libqt6svg6
  gsoap libgsoap-dev
  libssl-dev openssl
  libp11-kit-dev softhsm2 opensc
  libcpp-httplib-dev libpugixml-dev
  xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core libxml2-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

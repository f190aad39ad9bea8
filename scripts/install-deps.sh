#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests, the demo and the
# screenshot scripts need. Run as root.
set -euo pipefail
packages=(
  build-essential cmake pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev libqt6svg6
  gsoap libgsoap-dev
  libssl-dev openssl
  libp11-kit-dev softhsm2 opensc
  opencryptoki  # a second token implementation; the tests run its daemon privately
  libcpp-httplib-dev libpugixml-dev
  libexpat1-dev  # the strict parser of the service's replies
  xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core fonts-dejavu-extra fonts-crosextra-carlito libxml2-utils libxml2-dev
  locales
  dpkg-dev file desktop-file-utils appstream
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# A locale besides the classic one, so that the tests can show that the log
# stamp and the numbers on the wire keep their form in the user's locale.
if ! locale -a 2>/dev/null | grep -qix 'en_US.utf8'; then
  sed -i 's/^# *\(en_US.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^en_US.UTF-8 UTF-8' /etc/locale.gen || echo 'en_US.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen
fi

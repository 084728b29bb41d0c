#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need; only what is missing.
set -euo pipefail
# Qt Charts' CMake files need Qt OpenGL's, which apt brings only as a recommendation: named here.
packages=(build-essential cmake pkg-config git dpkg-dev file
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql qt6-charts-dev
  libqt6opengl6-dev libgl-dev libglx-dev libegl-dev libvulkan-dev
  libxml2-dev libsqlite3-dev libpq-dev sqlite3 postgresql
  libzip-dev libfreexl-dev libxlsxwriter-dev libshp-dev pxlib-dev
  poppler-utils fonts-dejavu-core qt6-translations-l10n
  librsvg2-bin lintian)
# librsvg2-bin renders the icon's PNG sizes at build time; lintian checks the Debian package.
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Nameščam pakete: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Kelvora needs.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libqt6svg6-dev
  qt6-qpa-plugins qt6-translations-l10n libgl-dev qt6-multimedia-dev
  libssl-dev libsodium-dev libcurl4-openssl-dev libjpeg-dev libpq-dev
  libquazip1-qt6-dev libfreexl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  sqlite3 postgresql postgresql-client
  openssl fonts-noto-cjk fonts-arphic-uming
  desktop-file-utils python3-aiosmtpd libreoffice-calc-nogui libreoffice-writer-nogui poppler-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

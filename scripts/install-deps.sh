#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs every Debian package that the build, the tests, the demo viewer and the tools need,
# for Qt 5 and Qt 6, with the Designer development files, Qt's translation tools (lupdate,
# lrelease) and what cpack -G DEB uses, and a small CJK font, without which a stock desktop
# shows the viewer's default Chinese toolbar texts as empty boxes.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  qtbase5-dev qtbase5-dev-tools qttools5-dev qttools5-dev-tools
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-l10n-tools
  dpkg-dev file
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
  libharfbuzz-dev libjpeg-dev libfreetype-dev zlib1g-dev
  fonts-liberation
  fonts-wqy-microhei
  clang libclang-rt-14-dev
  time
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

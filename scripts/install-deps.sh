#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the launcher need, when any
# of them is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libfmt-dev
  libarchive-dev libbrotli-dev brotli libsecret-1-dev
  fonts-noto-color-emoji
)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(
    libgtest-dev libgmock-dev libcpp-httplib-dev
    xvfb xauth openbox dbus dbus-x11 gnome-keyring
    chromium nodejs npm
    webkit2gtk-driver x11-utils xdotool
    zip
  )
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
# Node.js may come with the machine rather than from Debian; then npm is not needed from apt.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for package in "${missing[@]}"; do
    [[ "$package" == nodejs || "$package" == npm ]] || filtered+=("$package")
  done
  missing=("${filtered[@]}")
fi

if (( ${#missing[@]} )); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
fi

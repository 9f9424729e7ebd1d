#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the program need and
# this machine lacks; with --tests, also what the tests, the sanitizer run and
# the fuzzers need. Safe to run again: it installs only what is missing.
# Usage: scripts/install-deps.sh [--tests] [extra-package ...]
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev libexpat1-dev nlohmann-json3-dev
  # tessaroll-scan --deep compares thumbnails and tessaroll-report makes them
  # with libjpeg-turbo's TurboJPEG.
  libturbojpeg0-dev
  # The window's preview decodes a JPEG's first rows with libjpeg-turbo's own
  # API.
  libjpeg62-turbo-dev
  fonts-dejavu-core
  # Qt's own texts in Russian (the file dialog, the boxes' buttons).
  qt6-translations-l10n
  # The build takes the window's screenshot for the software centre on a
  # virtual screen.
  xvfb xauth
)
if [ "${1:-}" = "--tests" ]; then
  shift
  packages+=(libgtest-dev python3 desktop-file-utils clang libclang-rt-14-dev)
  # The package test makes the Debian package (cpack runs file and
  # dpkg-shlibdeps), checks it with lintian and appstreamcli, and reads the
  # manual pages with man.
  packages+=(dpkg-dev file lintian appstream man-db)
  # The tests of a file's structure edit real files as users do: ImageMagick
  # resizes and re-saves, jpegtran crops, cjpeg writes the IJG tables, exiftool
  # mends and rewrites their EXIF and gives them thumbnails of their own pixels.
  packages+=(imagemagick libjpeg-turbo-progs libimage-exiftool-perl)
  # tessaroll-dask and its tests run on Debian's own interpreter.
  packages+=(python3-distributed python3-pytest python3-psutil)
  # tessaroll-report's page is tested in a real headless browser, on
  # pictures that cjpeg makes.
  packages+=(chromium chromium-driver python3-selenium libjpeg-turbo-progs)
  # tessaroll-scan's completions are tested by the shells that load them.
  packages+=(bash zsh)
  # The certificate that keeps tessaroll-dask's local cluster private to its run.
  packages+=(python3-cryptography)
fi
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
# Another install on the machine (an update, a second build) may hold dpkg's
# lock for a while: wait for it rather than fail at once.
lock=(-o DPkg::Lock::Timeout=600)
"${sudo[@]}" apt-get "${lock[@]}" update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${lock[@]}" install -y -qq \
  --no-install-recommends "${missing[@]}"

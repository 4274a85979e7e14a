#!/usr/bin/env bash
# Installs what building and testing need on Debian 12: the mingw cross compiler,
# wine (32-bit) to run the Win32 programs, the -m32 toolchain with sanitizer
# runtimes, CMake, Ninja and GoogleTest's source. Does nothing when all is present.
set -euo pipefail

packages=(cmake ninja-build make googletest
          g++-mingw-w64-i686 binutils-mingw-w64-i686
          g++-multilib lib32asan8 lib32ubsan1
          wine wine32:i386
          libmpfr-dev python3-mpmath)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null

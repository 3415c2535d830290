#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when all are present.
set -euo pipefail

packages=(
  g++ g++-multilib clang cmake ninja-build make
  emscripten nodejs
  lib32asan8 lib32ubsan1
  googletest
  gcc-arm-none-eabi libstdc++-arm-none-eabi-newlib libnewlib-arm-none-eabi binutils-arm-none-eabi
  python3 python3-pytest python3-pexpect
  dosfstools mtools
  exfatprogs
  ca-certificates openssl curl
  python3-pil python3-msgpack python3-cryptography python3-websockets python3-serial
  python3-selenium chromium chromium-driver
  giflib-tools libjpeg-turbo-progs
)
i386_packages=(
  libmbedtls-dev:i386 libpng-dev:i386 libsdl2-dev:i386
  libgif-dev:i386 libturbojpeg0-dev:i386 libjpeg62-turbo-dev:i386
)

missing=()
for p in "${packages[@]}" "${i386_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

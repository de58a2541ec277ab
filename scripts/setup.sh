#!/usr/bin/env bash
# Installs, on Debian 12, every package the build, the tests and the demo need (as root).
#   scripts/setup.sh [fuzz] [aarch64]
# Without arguments: what the native build, its tests and the demo need (chromium: the report test
# opens pelta-host's page in it, headless; it is native only, the cross stage gets no arm64 one;
# slurm-wlm and munge: the test of scripts/slurm-corpus.sh starts a one-node cluster).
# `fuzz` adds clang and its libFuzzer runtime; `aarch64` adds the cross compiler, qemu user-mode
# emulation and the arm64 libraries (Debian multiarch).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg-dev libpng-dev nlohmann-json3-dev libcli11-dev liblcms2-dev
  libavif-dev libraw-dev libimage-exiftool-perl libhwy-dev libxxhash-dev
  chromium
  slurm-wlm munge
)
foreign_arch=""
for group in "$@"; do
  case "${group}" in
    fuzz) packages+=(clang-14 libclang-rt-14-dev llvm-14) ;;
    aarch64)
      foreign_arch=arm64
      packages+=(g++-aarch64-linux-gnu qemu-user
                 libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64
                 libjpeg-dev:arm64 libpng-dev:arm64 liblcms2-dev:arm64 libavif-dev:arm64
                 libraw-dev:arm64 libhwy-dev:arm64 libxxhash-dev:arm64) ;;
    *) echo "setup: unknown group ${group} (fuzz, aarch64)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if [ -n "${foreign_arch}" ] && ! dpkg --print-foreign-architectures | grep -qx "${foreign_arch}"; then
    dpkg --add-architecture "${foreign_arch}"
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

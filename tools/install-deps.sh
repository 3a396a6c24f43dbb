#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing both
# targets, for fuzzing, for the run's HTML page and for making the release.
# As root it installs;
# otherwise it prints the command and stops.
set -euo pipefail

native_pkgs=(g++ cmake ninja-build make googletest libgtest-dev libbenchmark-dev
             libcli11-dev nlohmann-json3-dev libfmt-dev
             libboost-dev  # Boost.Beast and Asio: simhost live's server
             libmpfr-dev)  # trig.h's reference and its constants' generator
win32_pkgs=(g++-mingw-w64-i686 wine wine32:i386)
fuzz_pkgs=(clang libclang-rt-14-dev)  # libFuzzer and its FuzzedDataProvider.h
dist_pkgs=(git zip unzip)

missing=()
for p in "${native_pkgs[@]}" "${win32_pkgs[@]}" "${fuzz_pkgs[@]}" "${dist_pkgs[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' \
    || missing+=("$p")
done
# The run's page is built with node and npm and tested in headless Chromium.
# Its npm packages (uPlot; axe-core for the browser tests' accessibility
# checks) come from simhost/report_page/package-lock.json: the build runs
# npm ci into its own tree.
# They are looked for as commands: a node that brings its own npm, or a
# Chromium that KT27_CHROMIUM names, serves as well as Debian's.
command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)
[ -n "${KT27_CHROMIUM:-}" ] || command -v chromium >/dev/null || missing+=(chromium)
have_i386=0
dpkg --print-foreign-architectures | grep -qx i386 && have_i386=1

if [ ${#missing[@]} -eq 0 ] && [ $have_i386 -eq 1 ]; then
  exit 0
fi

cmd="dpkg --add-architecture i386 && apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]:-}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]:-(i386 architecture)}" >&2
  echo "Run as root:" >&2
  echo "  $cmd" >&2
  exit 1
fi

echo "Installing: ${missing[*]:-(i386 architecture)}"
[ $have_i386 -eq 1 ] || dpkg --add-architecture i386
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

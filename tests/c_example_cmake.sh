#!/usr/bin/env bash
# Builds the C example from its own CMake file, as a builder outside this
# project would, then holds the plug-in to check --strict.
# c_example_cmake.sh SOURCE BUILD TOOLCHAIN SIMHOST EMULATOR EXT
set -euo pipefail
src=$1 build=$2 toolchain=$3 simhost=$4 emulator=$5 ext=$6
rm -rf "$build"
args=(-S "$src" -B "$build" -G Ninja)
[ -n "$toolchain" ] && args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
cmake "${args[@]}" >/dev/null
cmake --build "$build"
plugin="$build/c_plugin$ext"
[ -f "$plugin" ] || { echo "no $plugin" >&2; exit 1; }
if [ -n "$emulator" ]; then
  "$emulator" "$simhost" check --strict "Z:$plugin"
else
  "$simhost" check --strict "$plugin"
fi

#!/usr/bin/env bash
# Runs every command of docs/building-a-plug-in.md (the indented lines that
# start with "$ "), in examples/c-plugin/ of a fresh copy of the example and
# the interface header, laid out as in a clone and in the release.
#   guide_commands.sh SOURCE_DIR native SIMHOST
#   guide_commands.sh SOURCE_DIR win32 SIMHOST_EXE
# A native build runs the compilers and the `simhost` lines, a Win32 build
# the compilers and the `simhost.exe` lines (under Wine): between them every
# command. Each must exit 0; the outputs must show the plug-in passing.
set -euo pipefail
src=$1 kind=$2 tool=$3
guide="$src/docs/building-a-plug-in.md"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/frame" "$work/examples"
cp "$src/frame/plugin_interface.h" "$work/frame/"
cp -r "$src/examples/c-plugin" "$work/examples/"
cd "$work/examples/c-plugin"

simhost() { [ "$kind" = native ] && "$tool" "$@"; }
simhost.exe() { [ "$kind" = win32 ] && "$src/tools/wine-run.sh" "$tool" "$@"; }

mapfile -t commands < <(sed -n 's/^    \$ //p' "$guide")
[ "${#commands[@]}" -ge 8 ] || { echo "only ${#commands[@]} commands in $guide" >&2; exit 1; }
ran=0
for command in "${commands[@]}"; do
  case "$command" in
    "simhost "*) [ "$kind" = native ] || continue ;;
    "simhost.exe "*) [ "$kind" = win32 ] || continue ;;
  esac
  echo "\$ $command"
  case "$command" in
    # live serves until Ctrl+C: it must be up and end cleanly on SIGINT.
    "simhost live "*)
      # shellcheck disable=SC2086  # the guide's words, as a shell splits them
      timeout -s INT --preserve-status 5 "$tool" ${command#simhost } > live.out 2>&1 \
        || { cat live.out; echo "live failed" >&2; exit 1; }
      grep -q "open http://127.0.0.1:" live.out || { cat live.out; exit 1; }
      [ -s my-flight.csv ] || { echo "no recording" >&2; exit 1; } ;;
    *) eval "$command" > out.txt 2>&1 || { cat out.txt; echo "failed: $command" >&2; exit 1; }
       cat out.txt ;;
  esac
  ran=$((ran + 1))
done
[ "$ran" -gt 3 ] || { echo "ran only $ran commands" >&2; exit 1; }
# What the guide says they show.
[ "$kind" = native ] || grep -q '"failed":0' check.jsonl || { cat check.jsonl; echo "check --json did not pass" >&2; exit 1; }
[ "$kind" = native ] || [ -s fast-engine.html ] || { echo "no page written" >&2; exit 1; }
echo "ran $ran commands of the guide"

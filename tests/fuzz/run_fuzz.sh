#!/usr/bin/env bash
# run_fuzz.sh FUZZER WORKDIR [--fresh] [libFuzzer options] [CORPUS_DIR...]
# Runs the fuzz target with WORKDIR/corpus as the corpus it grows, the
# given directories read only, and crash inputs in WORKDIR/artifacts.
# --fresh starts WORKDIR anew, so a run does not depend on earlier ones.
# An input that takes over 10 s is a finding (a hang), not a slow input:
# no input of any target takes near that long.
set -euo pipefail
fuzzer=$1 workdir=$2
shift 2
if [ "${1:-}" = --fresh ]; then
  rm -rf "$workdir"
  shift
fi
mkdir -p "$workdir/corpus" "$workdir/artifacts"
exec "$fuzzer" -timeout=10 -artifact_prefix="$workdir/artifacts/" "$workdir/corpus" "$@"

#!/usr/bin/env bash
# The robustness run of each native plug-in and of its Win32 DLL under Wine,
# seed for seed: their digests must be equal, or a plug-in's results depend
# on the target or its C runtime. Then the bundled cold run-up with the
# engine model, natively and as simhost.exe with the DLLs: the same events.
#   tools/compare-digests.sh NATIVE_BUILD WIN32_BUILD [FRAMES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=$1 win32=$2 frames=${3:-20000}
# The robustness check's "digest" field, from check --json.
digest() { grep -o '"digest":"[0-9a-f]*"' | cut -d'"' -f4; }
status=0
for plugin in eyepoint enginewatch; do
  for seed in 1 2 3; do
    n=$("$native/bin/simhost" check --only robustness --json --seed $seed --frames $frames \
        "$native/plugins/$plugin.so" | digest)
    w=$("$root/tools/wine-run.sh" "$win32/bin/simhost.exe" check --only robustness --json --seed $seed --frames $frames \
        "$win32/plugins/$plugin.dll" | digest)
    if [ -n "$n" ] && [ "$n" = "$w" ]; then
      echo "  $plugin, seed $seed: $n natively and as a DLL"
    else
      echo "  $plugin, seed $seed: natively ${n:-no digest}, as a DLL ${w:-no digest}"
      status=1
    fi
  done
done
# Every event and the summary (the run's first line names the files).
events() { tr -d '\r' | tail -n +2 | sha256sum | cut -c1-16; }
scenario=$root/scenarios/cold-engine-run-up.csv
n=$("$native/bin/simhost" run --model engine --json "$scenario" \
    "$native/plugins/eyepoint.so" "$native/plugins/enginewatch.so" | events)
w=$("$root/tools/wine-run.sh" "$win32/bin/simhost.exe" run --model engine --json "$scenario" \
    "$win32/plugins/eyepoint.dll" "$win32/plugins/enginewatch.dll" | events)
if [ "$n" = "$w" ]; then
  echo "  cold-engine-run-up.csv with the engine model: events $n natively and as simhost.exe"
else
  echo "  cold-engine-run-up.csv with the engine model: events $n natively, $w as simhost.exe"
  status=1
fi
exit $status

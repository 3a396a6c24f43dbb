#!/usr/bin/env bash
# The robustness run of each native plug-in and of its Win32 DLL under Wine,
# seed for seed: their digests must be equal, or a plug-in's results depend
# on the target or its C runtime.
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
exit $status

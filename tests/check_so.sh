#!/usr/bin/env bash
# A native plug-in exports exactly the five entry points, like the DLLs.
set -uo pipefail
expected=$'DLLGetReferenceNumber\nDLLGetSDKVersion\nDLLInit\nDLLInitPrivate\nDLLKill'
status=0
for so in "$@"; do
  exports=$(nm -D --defined-only "$so" | awk '$2 ~ /^[TWiu]$/ {print $3}' | sort)
  if [ "$exports" != "$expected" ]; then
    echo "$(basename "$so") exports:"; echo "$exports" | sed 's/^/  /'; status=1
  fi
done
exit $status

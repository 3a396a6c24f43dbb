#!/usr/bin/env bash
# A plug-in DLL as the host needs it: PE32 for i386, exactly the five entry
# points exported under their plain names, only Windows' own DLLs imported,
# and relocatable with no code run from data (dynamic base, NX compatible).
# A program (.exe) is held to the same but for the exports, and its sections
# lie page-aligned in the file: Wine then maps the image instead of reading
# all of it at every start, and simhost starts twice a flight (its child).
set -uo pipefail
objdump=$1; shift
expected_exports=$'DLLGetReferenceNumber\nDLLGetSDKVersion\nDLLInit\nDLLInitPrivate\nDLLKill'
# Windows' own DLLs (compared in lower case); the mingw runtime DLLs are not.
allowed_imports='^(kernel32|msvcrt|user32|advapi32|ntdll|ws2_32|mswsock|shell32|ole32|oleaut32|gdi32)\.dll$'
status=0
for dll in "$@"; do
  name=$(basename "$dll")
  headers=$("$objdump" -p "$dll") || { echo "$name: objdump failed"; status=1; continue; }
  if ! "$objdump" -f "$dll" | grep -q 'file format pei-i386'; then
    echo "$name: not a PE32 i386 image"; status=1
  fi
  grep -q '^Magic[[:space:]]*010b' <<<"$headers" || { echo "$name: optional header is not PE32"; status=1; }
  # The flags objdump lists under DllCharacteristics.
  flags=$(awk '/^DllCharacteristics/{t=1;next} t&&/^[[:space:]]+[A-Z_]+$/{print $1;next} t{t=0}' <<<"$headers")
  for flag in DYNAMIC_BASE NX_COMPAT; do
    grep -qx "$flag" <<<"$flags" || { echo "$name: DllCharacteristics lack $flag"; status=1; }
  done
  if [[ $name == *.exe ]] && ! grep -qE '^FileAlignment[[:space:]]+00001000$' <<<"$headers"; then
    echo "$name: sections are not page-aligned in the file (FileAlignment $(awk '/^FileAlignment/{print $2}' <<<"$headers"))"; status=1
  fi
  # Export names from the "[Ordinal/Name Pointer] Table".
  exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^[[:space:]]*\[/{print $NF;next} t{t=0}' <<<"$headers" | sort)
  if [[ $name != *.exe && "$exports" != "$expected_exports" ]]; then
    echo "$name: exports are:"; echo "$exports" | sed 's/^/  /'; status=1
  fi
  imports=$(awk '/DLL Name:/{print $3}' <<<"$headers")
  [ -n "$imports" ] || { echo "$name: no imports found"; status=1; }
  while read -r dll_name; do
    [ -z "$dll_name" ] && continue
    if ! grep -qiE "$allowed_imports" <<<"$dll_name"; then
      echo "$name: imports $dll_name, which is not Windows' own"; status=1
    fi
  done <<<"$imports"
  shown=$(echo $exports)
  [ $status -eq 0 ] && echo "$name: PE32 i386, $(echo $flags); exports ${shown:-nothing}; imports $(echo $imports)"
done
exit $status

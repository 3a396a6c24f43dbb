#!/usr/bin/env bash
# A plug-in DLL computes with SSE2 only: it imports no runtime maths (on
# Win32 the runtime's tan, sin, cos... run on the x87 unit, whose results
# follow the precision the host leaves), and its own functions hold no x87
# arithmetic.
#
#   check_x87.sh OBJDUMP NM DLL OBJECT_OR_ARCHIVE...
#
# "Its own functions" are the text symbols the plug-in's objects define (the
# DLL keeps their names): the statically linked mingw start-up code is not
# ours and may use the x87 unit (__fpreset's fninit). Of the x87 instructions
# only fldl, fstpl and the register forms of fld, fstp and fxch are allowed:
# a double loaded into st(0) and stored back as a double keeps its bits
# whatever the x87 precision, which is how the i686 ABI returns a double
# from a function not inlined.
set -uo pipefail
objdump=$1 nm=$2 dll=$3; shift 3
name=$(basename "$dll")
math_imports='^(tan|sin|cos|atan|atan2|asin|acos|exp|log|log10|pow|sqrt|floor|ceil|fmod|ldexp|frexp|modf|_CIsin|_CIcos|_CItan)$'
status=0

imports=$("$objdump" -p "$dll" | awk '/DLL Name:/{d=1; next} d && /^\t[0-9a-f]+\t +[0-9]+ +[^ ]+$/{print $3}')
[ -n "$imports" ] || { echo "$name: no imports read"; status=1; }
bad=$(grep -E "$math_imports" <<<"$imports" | tr '\n' ' ')
[ -z "$bad" ] || { echo "$name: imports runtime maths: $bad"; status=1; }

own=$(for o in "$@"; do case $o in *.obj|*.o|*.a) "$nm" --defined-only "$o";; esac; done |
      awk '$2 ~ /^[Tt]$/ && $3 !~ /^\./ {print $3}' | sort -u)
[ -n "$own" ] || { echo "$name: no functions of its own found"; exit 1; }

# Each x87 instruction of one of our functions, as "function: instruction".
found=$("$objdump" -d --no-show-raw-insn "$dll" | awk -v own="$own" '
  BEGIN { n = split(own, list, "\n"); for (i = 1; i <= n; ++i) mine[list[i]] = 1 }
  /^[0-9a-f]+ <.*>:$/ { f = substr($2, 2, length($2) - 3); seen[f] = 1; next }
  (f in mine) && $2 ~ /^f/ { sub(/^[ \t]*[0-9a-f]+:[ \t]*/, ""); print f ": " $0 }
  END { if (!("_DLLInit" in seen)) print "-: no symbols in the disassembly (stripped?)" }')
bad=$(grep -vE ': (fldl|fstpl)[[:space:]]|: (fld|fstp|fxch)[[:space:]]+%st(\([0-7]\))?$' <<<"$found" | grep .)
if [ -n "$bad" ]; then
  echo "$name: x87 arithmetic in the plug-in's own code:"; sed 's/^/  /' <<<"$bad"; status=1
fi
[ $status -eq 0 ] && echo "$name: no runtime maths imported; x87 in its own code: $(grep -c . <<<"$found") loads/stores of doubles"
exit $status

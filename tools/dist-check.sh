#!/usr/bin/env bash
# Proves the release reproducible: builds it twice with tools/dist.sh, in
# two temporary directories of different paths, the second with another
# umask and time zone (and, being later, at another time), and compares
# every artefact byte for byte. Any difference, or a file only one build
# made, fails and is named.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
base=$(mktemp -d "${TMPDIR:-/tmp}/kt27-dist-check.XXXXXX")
trap 'rm -rf "$base"' EXIT

one=$base/one two=$base/second-build/with/a/longer/path
echo "dist-check: first build, in $one/work"
DIST_WORK=$one/work "$root/tools/dist.sh" "$one/dist"
echo
echo "dist-check: second build, in $two/work, umask 077, TZ=NZST-12:45"
(umask 077; TZ=NZST-12:45 DIST_WORK=$two/work "$root/tools/dist.sh" "$two/dist")
echo

status=0
files=$( (cd "$one/dist" && ls; cd "$two/dist" && ls) | sort -u)
echo "dist-check: the two builds' artefacts"
for f in $files; do
  if [ ! -f "$one/dist/$f" ] || [ ! -f "$two/dist/$f" ]; then
    echo "  only one build made $f"; status=1; continue
  fi
  h1=$(sha256sum <"$one/dist/$f" | cut -d' ' -f1)
  h2=$(sha256sum <"$two/dist/$f" | cut -d' ' -f1)
  if cmp -s "$one/dist/$f" "$two/dist/$f"; then
    printf '  same       %s  %s\n' "$h1" "$f"
  else
    printf '  DIFFERENT  %s  %s\n             %s  (second build)\n' "$h1" "$f" "$h2"
    cmp "$one/dist/$f" "$two/dist/$f" | sed 's/.* differ: /             first difference at /' || true
    # The members that differ in size, time or CRC: < first build, > second.
    case $f in
      *.zip) list() { unzip -Z -l -T "$1" | sed 1d; unzip -v "$1" | sed 1d; } ;;
      *.tar.gz) list() { tar -tvzf "$1"; } ;;
      *) list() { :; } ;;
    esac
    diff <(list "$one/dist/$f") <(list "$two/dist/$f") | grep '^[<>]' | sed 's/^/             /' || true
    status=1
  fi
done
if [ $status -eq 0 ]; then
  echo "dist-check: reproducible: $(wc -w <<<"$files") artefacts identical"
else
  echo "dist-check: NOT reproducible" >&2
fi
exit $status

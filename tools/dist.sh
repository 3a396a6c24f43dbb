#!/usr/bin/env bash
# Builds the release of the commit checked out (HEAD) and writes it to OUT
# (default dist/): the plug-in zip, its debug zip, simhost for Linux and for
# Win32, and SHA256SUMS. HEAD is built from `git archive` in a directory of
# its own, never from the work tree: uncommitted changes are warned about
# and left out. Every archive is checked before anything is written.
#
#   tools/dist.sh [OUT]      JOBS=N build jobs; DIST_WORK=DIR builds in DIR
#                            (new or empty) and keeps it
#
# The same commit gives the same bytes wherever and whenever it is built:
# times come from the commit (SOURCE_DATE_EPOCH), build paths are mapped
# away by the release presets, and archive members have fixed order, times,
# owners and modes.
set -euo pipefail
export LC_ALL=C  # one order for globs and sort
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(realpath -m "${1:-$root/dist}")
jobs=${JOBS:-6}
mingw=i686-w64-mingw32

say() { echo "dist: $*"; }
die() { echo "dist: $*" >&2; exit 1; }

cd "$root"
commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain)" ]; then
  echo "dist: warning: the work tree has uncommitted changes; they are not in this release," >&2
  echo "dist: warning: which is built from commit $commit alone" >&2
fi
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH
# Wine's prefix of the tree dist runs from: booting a new one per build costs
# more than the whole check.
export KT27_WINEPREFIX=${KT27_WINEPREFIX:-$root/build/wineprefix}

if [ -n "${DIST_WORK:-}" ]; then
  work=$(realpath -m "$DIST_WORK")
  mkdir -p "$work"
  [ -z "$(ls -A "$work")" ] || die "DIST_WORK $work is not empty"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/kt27-dist.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
src=$work/src stage=$work/stage check=$work/check
mkdir -p "$src" "$stage" "$check"
git archive --format=tar HEAD | tar -x -C "$src"
say "commit $commit ($(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC')), building in $work"

# ---------------------------------------------------------------- build
for preset in release-native release-win32; do
  log=$work/$preset.log
  say "building $preset"
  if ! (cd "$src" && cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs") \
      >"$log" 2>&1; then
    tail -40 "$log" >&2
    die "$preset failed to build (log above)"
  fi
done
native=$src/build/release-native win32=$src/build/release-win32

version=$("$native/bin/simhost" --version)
version=${version#simhost }
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "simhost --version says '$version'"
grep -q "^## \[$version\]" "$src/CHANGELOG.md" || die "CHANGELOG.md has no entry for $version"
grep -qF "$version" "$src/README.md" || die "README.md does not name version $version"
say "version $version"

plugins=kt27-plugins-$version-win32
debug=kt27-plugins-$version-win32-debug
linux=simhost-$version-linux-x86_64
windows=simhost-$version-win32

# A text for the archives from packaging/, with @VERSION@, @COMMIT@ and the
# NAME=VALUE pairs given filled in; crlf for Windows' Notepad.
text() {  # text TEMPLATE OUT lf|crlf [NAME=VALUE...]
  local template=$1 to=$2 ends=$3 kv names="VERSION COMMIT"; shift 3
  local -x T_VERSION=$version T_COMMIT=$commit
  for kv in "$@"; do local -x "T_${kv%%=*}=${kv#*=}"; names+=" ${kv%%=*}"; done
  NAMES=$names awk '{
    n = split(ENVIRON["NAMES"], k, " ")
    for (i = 1; i <= n; i++) {
      key = "@" k[i] "@"
      while ((p = index($0, key)) > 0)
        $0 = substr($0, 1, p - 1) ENVIRON["T_" k[i]] substr($0, p + length(key))
    }
    print
  }' "$src/packaging/$template" >"$to"
  if grep -q '@[A-Z_]*@' "$to"; then die "$template: $(grep -o '@[A-Z_]*@' "$to" | head -1) left"; fi
  [ "$ends" = lf ] || sed -i 's/$/\r/' "$to"
}

# ---------------------------------------------------------------- stage
# The plug-ins, stripped, each with a debuglink to its debug file. strip and
# objcopy stamp a PE header with SOURCE_DATE_EPOCH, not the time of day.
mkdir -p "$stage/$plugins" "$stage/$debug"
declare -A base init
for p in eyepoint enginewatch; do
  "$mingw-objcopy" --only-keep-debug "$win32/plugins/$p.dll" "$stage/$debug/$p.dll.debug"
  "$mingw-strip" --strip-all -o "$stage/$plugins/$p.dll" "$win32/plugins/$p.dll"
  (cd "$stage/$debug" && "$mingw-objcopy" --add-gnu-debuglink="$p.dll.debug" "$stage/$plugins/$p.dll")
  base[$p]=0x$("$mingw-objdump" -p "$win32/plugins/$p.dll" | awk '$1 == "ImageBase" {print $2}')
  init[$p]=0x$("$mingw-nm" "$win32/plugins/$p.dll" | awk '$3 == "_DLLInit" {print $1}')
  [ "${init[$p]}" != 0x ] || die "$p.dll: no DLLInit symbol before stripping"
done
# The debug README's example: an address inside Enginewatch's UpdateCallback.
update=$("$mingw-nm" "$win32/plugins/enginewatch.dll" | awk '$3 ~ /UpdateCallback/ {print $1}')
[ -n "$update" ] || die "enginewatch.dll: no UpdateCallback symbol before stripping"
address=$(printf '0x%x' $((0x$update + 0x20)))
lines=$("$mingw-addr2line" -f -i -p -e "$stage/$debug/enginewatch.dll.debug" "$address" | c++filt |
  sed 's/^/  /')
text plugins-README.txt "$stage/$plugins/README.txt" crlf
text debug-README.txt "$stage/$debug/README.txt" crlf \
  "EYEPOINT_BASE=${base[eyepoint]}" "ENGINEWATCH_BASE=${base[enginewatch]}" \
  "EXAMPLE_OFFSET=$(printf '0x%x' $((address - base[enginewatch])))" "EXAMPLE_ADDRESS=$address" \
  "EXAMPLE_OUTPUT=$lines"

# simhost: the program stripped, the scenarios, its README.
glibc=$(objdump -T "$native/bin/simhost" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -1)
mkdir -p "$stage/$linux/scenarios" "$stage/$windows/scenarios"
strip --strip-all -o "$stage/$linux/simhost" "$native/bin/simhost"
"$mingw-strip" --strip-all -o "$stage/$windows/simhost.exe" "$win32/bin/simhost.exe"
cp "$src"/scenarios/*.csv "$stage/$linux/scenarios/"
cp "$src"/scenarios/*.csv "$stage/$windows/scenarios/"
# A builder's kit in both, at the paths of a clone, so that the example's
# build lines work as they stand: the interface header, the C example, the
# guide as text, the JSON Schemas.
for d in "$linux" "$windows"; do
  mkdir -p "$stage/$d/frame" "$stage/$d/examples/c-plugin" "$stage/$d/schemas"
  cp "$src/frame/plugin_interface.h" "$stage/$d/frame/"
  cp "$src"/examples/c-plugin/* "$stage/$d/examples/c-plugin/"
  cp "$src"/simhost/schemas/*.schema.json "$stage/$d/schemas/"
done
cp "$src/docs/building-a-plug-in.md" "$stage/$linux/building-a-plug-in.txt"
sed 's/$/\r/' "$src/docs/building-a-plug-in.md" >"$stage/$windows/building-a-plug-in.txt"
text simhost-README.txt "$stage/$linux/README.txt" lf "GLIBC=${glibc#GLIBC_}"
text simhost-README.txt "$stage/$windows/README.txt" crlf "GLIBC=${glibc#GLIBC_}"

# ---------------------------------------------------------------- archive
# Fixed modes (whatever the umask), times (the commit's) and member order; no
# owners. zip keeps local times: TZ=UTC. -X drops the owner and extra times.
find "$stage" -type d -exec chmod 0755 {} + -o -type f -exec chmod 0644 {} +
chmod 0755 "$stage/$linux/simhost"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
archives=$work/archives
mkdir -p "$archives"
make_zip() {  # make_zip DIR
  (cd "$stage" && find "$1" -type f | LC_ALL=C sort |
    TZ=UTC zip -X -D -q -9 "$archives/$1.zip" -@)
}
make_zip "$plugins"
make_zip "$debug"
make_zip "$windows"
(cd "$stage" && tar --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" \
    --owner=0 --group=0 --numeric-owner -cf - "$linux") | gzip -9 -n >"$archives/$linux.tar.gz"

# ---------------------------------------------------------------- check
# What a pilot or a builder unpacks is what is checked.
for a in "$plugins" "$debug" "$windows"; do unzip -q "$archives/$a.zip" -d "$check"; done
tar -xzf "$archives/$linux.tar.gz" -C "$check"
wine=$src/tools/wine-run.sh
cd "$check"

say "check: the DLLs' shape, and simhost.exe's imports"
"$src/tests/check_dll.sh" "$mingw-objdump" "$plugins/eyepoint.dll" "$plugins/enginewatch.dll" \
    "$windows/simhost.exe" | sed 's/^/  /' ||
  die "the DLLs or simhost.exe are not as the host needs them"

say "check: the Linux simhost needs only the C library"
ldd "$linux/simhost" | sed 's/^/  /'
unexpected=$(ldd "$linux/simhost" | awk '{print $1}' |
  grep -vE '^(linux-vdso\.so\.1|linux-gate\.so\.1|/lib64/ld-linux-x86-64\.so\.2|lib(c|m|dl|pthread|rt)\.so\.[0-9]+)$' || true)
[ -z "$unexpected" ] || die "simhost links $(echo $unexpected)"

say "check: both tools name version $version"
[ "$("$linux/simhost" --version)" = "simhost $version" ] || die "the Linux simhost's --version"
[ "$("$wine" "$windows/simhost.exe" --version | tr -d '\r')" = "simhost $version" ] ||
  die "simhost.exe's --version"

say "check: the debug files map the DLLs' addresses to lines"
for p in eyepoint enginewatch; do
  line=$("$mingw-addr2line" -e "$debug/$p.dll.debug" "${init[$p]}")
  echo "  $p.dll DLLInit, ${init[$p]}: $line"
  [[ $line == "./$p/$p.cpp:"[0-9]* ]] || die "$p.dll.debug does not map DLLInit to $p/$p.cpp"
done

for p in eyepoint enginewatch; do
  say "check: simhost.exe check --strict $p.dll (under Wine)"
  "$wine" "$windows/simhost.exe" check --strict "Z:$check/$plugins/$p.dll" | tr -d '\r' | sed 's/^/  /' ||
    die "simhost check failed on $p.dll"
done
for p in eyepoint enginewatch; do
  say "check: simhost check --strict $p.so (native, the tarball's simhost)"
  "$linux/simhost" check --strict "$native/plugins/$p.so" | sed 's/^/  /' || die "simhost check failed on $p.so"
done

# The example, built from the unpacked archives by the lines their READMEs
# give, each checked strictly by the simhost beside it.
build_line() {  # build_line README COMPILER: the example's line for that compiler
  tr -d '\r' <"$1" | sed -n "s/^ *\($2 .*\)$/\1/p" | head -1
}
say "check: the example from $windows.zip, built with mingw-w64 and checked under Wine"
line=$(build_line "$windows/examples/c-plugin/README.txt" "$mingw-gcc")
[ -n "$line" ] || die "$windows/examples/c-plugin/README.txt gives no mingw-w64 line"
echo "  $line"
(cd "$windows/examples/c-plugin" && eval "$line") || die "the example does not build from $windows.zip"
"$wine" "$windows/simhost.exe" check --strict "Z:$check/$windows/examples/c-plugin/c_plugin.dll" | tr -d '\r' |
  sed 's/^/  /' || die "simhost.exe check failed on the example"
say "check: the example from $linux.tar.gz, built with gcc and checked natively"
line=$(build_line "$linux/examples/c-plugin/README.txt" gcc)
[ -n "$line" ] || die "$linux/examples/c-plugin/README.txt gives no gcc line"
echo "  $line"
(cd "$linux/examples/c-plugin" && eval "$line") || die "the example does not build from $linux.tar.gz"
"$linux/simhost" check --strict "$linux/examples/c-plugin/c_plugin.so" | sed 's/^/  /' ||
  die "simhost check failed on the example"

# ---------------------------------------------------------------- write
mkdir -p "$out"
rm -f "$out"/kt27-plugins-*.zip "$out"/simhost-*.zip "$out"/simhost-*.tar.gz "$out/SHA256SUMS"
cp "$archives"/* "$out/"
(cd "$out" && sha256sum -- *.zip *.tar.gz >SHA256SUMS)
say "wrote $out:"
(cd "$out" && for f in *.zip *.tar.gz; do printf '  %-44s %9d bytes\n' "$f" "$(stat -c %s "$f")"; done)
say "SHA256SUMS:"
sed 's/^/  /' "$out/SHA256SUMS"

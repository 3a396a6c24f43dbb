#!/usr/bin/env bash
# corpora.sh NAME: the committed corpus folders of the fuzz target NAME_fuzz,
# which every run reads (and never writes): its seeds and regression cases,
# and for the scenario reader the bundled scenarios; then its dictionary,
# where it has one (NAME/NAME.dict), as libFuzzer's -dict option.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case $1 in
  plugins) echo "$here/seeds $here/regressions" ;;
  scenario) echo "$(cd "$here/../../scenarios" && pwd)" "$here"/scenario/*/ ;;
  *) echo "$here/$1"/*/ ;;
esac
if [ -f "$here/$1/$1.dict" ]; then echo "-dict=$here/$1/$1.dict"; fi

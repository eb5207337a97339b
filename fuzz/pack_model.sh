#!/usr/bin/env bash
# Packs a model directory into the input form of the fuzz_tagger_model
# target (see tagger_model.cpp): morka.parm first, then every other file
# under a "%%% <name>" marker line.  With -z NAME, NAME is marked "gzip"
# (written compressed by the target); with -Z NAME, NAME is packed as a
# gzip stream of its bytes, which the target writes as it is (mutations then
# reach the gzip reader's faults).  Files that are gzip streams already are
# packed as they are.
#   pack_model.sh [-z NAME | -Z NAME]... DIR > packed
set -euo pipefail
gz=()
raw_gz=()
while [ "${1:-}" = -z ] || [ "${1:-}" = -Z ]; do
  if [ "$1" = -z ]; then gz+=("$2"); else raw_gz+=("$2"); fi
  shift 2
done
dir=$1
cat "$dir/morka.parm"
for f in "$dir"/*; do
  name=$(basename "$f")
  [ "$name" = morka.parm ] && continue
  mark=""
  for z in "${gz[@]+"${gz[@]}"}"; do [ "$z" = "$name" ] && mark=" gzip"; done
  printf '\n%%%%%% %s%s\n' "$name" "$mark"
  compress=0
  for z in "${raw_gz[@]+"${raw_gz[@]}"}"; do [ "$z" = "$name" ] && compress=1; done
  if [ $compress = 1 ]; then gzip -n -c "$f"; else cat "$f"; fi
done

#!/usr/bin/env bash
# Packs a model directory into the input form of the fuzz_tagger_model
# target (see tagger_model.cpp): morka.parm first, then every other file
# under a "%%% <name>" marker line.  With -z NAME, NAME is marked "gzip"
# (written compressed by the target).
#   pack_model.sh [-z NAME]... DIR > packed
set -euo pipefail
gz=()
while [ "${1:-}" = -z ]; do gz+=("$2"); shift 2; done
dir=$1
cat "$dir/morka.parm"
for f in "$dir"/*; do
  name=$(basename "$f")
  [ "$name" = morka.parm ] && continue
  mark=""
  for z in "${gz[@]+"${gz[@]}"}"; do [ "$z" = "$name" ] && mark=" gzip"; done
  printf '\n%%%%%% %s%s\n' "$name" "$mark"
  cat "$f"
done

#!/usr/bin/env bash
# check_layers.sh LIB...: the parser's libraries, lowest layer first.  Fails
# when an object of one library refers to a symbol that a library after it
# (a higher layer) defines: such a call goes against the layers' direction.
# Each offending reference is printed as "object: symbol (defined in LIB)".
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 LOWEST_LIB ... HIGHEST_LIB" >&2
  exit 2
fi
libs=("$@")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for i in "${!libs[@]}"; do
  [ -f "${libs[$i]}" ] || { echo "no such library: ${libs[$i]}" >&2; exit 2; }
  # Global definitions of library i: code, data, read-only data, bss, and
  # weak data objects (V), which a reference from below would bind to when
  # nothing else defines them.  Weak code (W) and unique objects (u) are
  # inline functions, templates and their statics, which every user carries
  # a copy of.
  nm -g --defined-only "${libs[$i]}" | awk 'NF >= 3 && $2 ~ /^[TDBRGSV]$/ {print $3}' | sort -u >"$tmp/def.$i"
done
bad=0
for i in "${!libs[@]}"; do
  # "object: symbol" for every undefined reference of library i.
  nm -g -u -A "${libs[$i]}" | awk '{n = split($1, p, ":"); print p[n-1] " " $NF}' | sort -u >"$tmp/undef.$i"
  for ((j = i + 1; j < ${#libs[@]}; j++)); do
    while read -r object symbol; do
      echo "${object}: $(echo "$symbol" | c++filt) (defined in $(basename "${libs[$j]}"))"
      bad=1
    done < <(awk 'NR == FNR {d[$1] = 1; next} ($2 in d)' "$tmp/def.$j" "$tmp/undef.$i")
  done
done
if [ $bad -ne 0 ]; then
  echo "calls against the layers' direction (${libs[*]##*/}, lowest first)" >&2
  exit 1
fi
echo "layers ok: ${libs[*]##*/}"

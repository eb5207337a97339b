#!/usr/bin/env bash
# Parses a large input on many cores, or on several machines, and prints
# exactly what one parser run over the whole input would print.
#
#   examples/parallel.sh [-j jobs] [-c sentences per chunk] [-S hosts] \
#                        <parser> <input file> [parser options ...]
#
# The input is cut at sentence boundaries (after each "##DAG END" or
# "##SDAG END" line; an input without such lines, a plain sequence or one
# regular expression per line, is cut after each line) into chunks of
# -c sentences (default 100).  The chunks are parsed by up to -j processes
# at once (default: the number of cores) with xargs -P; with -S, by GNU
# parallel on the given hosts instead (its --sshlogin list, e.g.
# "8/alpha,8/beta,:" — each host needs the parser at the same path, and
# the chunks and results travel over ssh).  Standard output and standard
# error of the chunks are then written in input order, messages with the
# input's name and line numbers, and the exit status is that of the last
# chunk, as for one run, where the last sentence decides it.
#
# What a run writes once around all its sentences (an XML document opened
# with -pxh, a -obw file) is written once per chunk instead: give such
# options a name per chunk yourself or run them sequentially.
set -euo pipefail
jobs=$(nproc 2>/dev/null || echo 2)
per_chunk=100
hosts=""
while getopts "j:c:S:" opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    c) per_chunk=$OPTARG ;;
    S) hosts=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -lt 2 ]; then
  echo "usage: $0 [-j jobs] [-c sentences per chunk] [-S hosts] <parser> <input file> [parser options ...]" >&2
  exit 2
fi
parser=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
input=$2
shift 2
[ -r "$input" ] || { echo "$0: cannot read $input" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk -v dir="$work" -v per="$per_chunk" '
  BEGIN { marked = 0 }
  FNR == NR { if ($0 ~ /^##S?DAG[ \t]+END/) marked = 1; next }
  {
    if (!out) {
      chunk++
      out = sprintf("%s/chunk.%06d", dir, chunk)
      print FNR - 1 > (out ".off")
      close(out ".off")
    }
    print > out
    if ((marked && $0 ~ /^##S?DAG[ \t]+END/) || !marked) {
      if (++n % per == 0) { close(out); out = "" }
    }
  }' "$input" "$input"

# The parser options, quoted once for the shell that runs each chunk.
opts=$(printf '%q ' "$@")
run_one="$(printf '%q' "$parser") $opts"
cd "$work"
ls | grep -E "^chunk\.[0-9]+$" >list || true
if [ ! -s list ]; then exec "$parser" "$@" "$input"; fi
if [ -n "$hosts" ]; then
  command -v parallel >/dev/null || { echo "$0: -S needs GNU parallel" >&2; exit 2; }
  parallel --sshlogin "$hosts" --transferfile {} --return {}.out --return {}.err --return {}.rc --cleanup \
    "$run_one {} >{}.out 2>{}.err; echo \$? >{}.rc" <list
else
  xargs -P "$jobs" -I{} sh -c "$run_one {} >{}.out 2>{}.err; echo \$? >{}.rc" <list
fi
status=0
# Messages name the chunk and its own lines: give them the input's name and
# lines back (line 0, a message about the whole sentence, stays 0).
while read -r c; do
  cat "$c.out"
  awk -v name="$c" -v input="$input" -v from="$c, line " -v to="$input, line " -v off="$(cat "$c.off")" '
    index($0, from) == 1 {
      rest = substr($0, length(from) + 1)
      n = rest + 0
      sub(/^[0-9]+/, "", rest)
      # A message may name a place of its own ("... at line L column C").
      text = ""
      while (match(rest, / at line [0-9]+ column /)) {
        l = substr(rest, RSTART + 9, RLENGTH - 17) + 0
        text = text substr(rest, 1, RSTART - 1) " at line " (l > 0 ? l + off : l) " column "
        rest = substr(rest, RSTART + RLENGTH)
      }
      print to (n > 0 ? n + off : n) text rest
      next
    }
    index($0, name ": ") == 1 { print input substr($0, length(name) + 1); next }
    { print }' "$c.err" >&2
  status=$(cat "$c.rc")
done <list
exit "$status"

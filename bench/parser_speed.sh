#!/usr/bin/env bash
# Whole-process speed of the parser on two grammars:
#   scale    the scale grammar (parser_scale) on sentences sampled from it
#            (seeded), files of 100 10-word, 50 20-word and 20 40-word
#            sentences, each word with 1 to 4 terminals;
#   lexicon  the large-lexicon grammar (parser_lexicon: 14,000 terminals,
#            17 non-terminals) on 2,000 lattices of 20 words with 10
#            terminals each.
# Each file is parsed with -ptn (the tree count) and with -m nu -n 10 (the
# ten best trees as dependencies).  For each case and parser it prints the
# medians over the runs of the sentences per second (whole process, start-up
# included) of wall clock and of CPU time (the figure to compare on a loaded
# machine), the share of system time in the CPU time of all the runs
# together, and the peak resident memory; and it checks that every parser
# wrote the same bytes.  The times come from run_usage (microseconds) when
# the folder has it, otherwise from /usr/bin/time (hundredths).  The
# kernel splits a process's CPU time between user and system by the clock
# ticks (a few milliseconds apart) that found it on either side, so the
# system share of a single short run is rough; that of all the runs is
# finer.  A run's system time hardly grows with its sentences: it is
# starting the process, mapping the grammar's tables and the first touch of
# the memory the run keeps.  On a virtual machine whose host takes back the
# memory its guest has left free for a while, a fresh large page costs some
# twenty times more when the host no longer backs it, and whether it still
# does depends on what ran before; so the system share of these short files
# moves from one bench run to the next.
#
#   parser_speed.sh [-b REV | -B DIR] [-r RUNS] <folder of parser_scale, parser_lexicon,
#                                       scale_sampler, lexicon_gen, scale.kdg, lexicon.kdg>
#     -b REV   also build the parsers of commit REV (Release, in a scratch
#              worktree of this repository) and run them beside the folder's
#     -B DIR   the same with the base parsers already built by an earlier -b
#              run in DIR (DIR/parser with the large-lexicon grammar,
#              DIR/bench/parser_scale)
#     -r RUNS  runs per parser and case, alternating parsers (default 3)
set -eu
base= built= runs=3
usage="usage: $0 [-b REV | -B DIR] [-r RUNS] <bench folder>"
while getopts "b:B:r:" o; do
  case $o in
    b) base=$OPTARG ;;
    B) built=$(readlink -f "$OPTARG") ;;
    r) runs=$OPTARG ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { echo "$usage" >&2; exit 2; }
bin=$(readlink -f "$1")
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/base_build.sh
. "$here/bench/base_build.sh"

scale=("$bin/parser_scale")
lexicon=("$bin/parser_lexicon")
names=("new")
if [ -n "$base" ]; then
  # The base's own bench folder gives parser_scale; its program parser gets
  # the large-lexicon grammar.
  build_base parsers 4 "parser parser_scale" -DBUILD_BENCH=ON -DPARSER_GRAMMAR="$bin/lexicon.kdg"
  built=$work/base-build
  names=("base $rev" "new")
elif [ -n "$built" ]; then
  names=("base" "new")
fi
if [ -n "$built" ]; then
  scale=("$built/bench/parser_scale" "$bin/parser_scale")
  lexicon=("$built/parser" "$bin/parser_lexicon")
fi

# The first `count` sentences of exactly `words` words of a sentence file.
pick() {
  awk -v words="$2" -v count="$3" '
    /^##SDAG BEGIN/ { n = 0; s = $0 "\n"; next }
    /^##SDAG END/   { if (n == words && taken < count) { printf "%s%s\n", s, $0; taken++ } next }
    { n++; s = s $0 "\n" }' "$1"
}
"$bin/scale_sampler" "$bin/scale.kdg" "$work/all.sdag" 8000 29 2>/dev/null
for spec in "10 100" "20 50" "40 20"; do
  set -- $spec
  pick "$work/all.sdag" "$1" "$2" >"$work/scale$1.sdag"
done
"$bin/lexicon_gen" lattices "$work/lexicon.sdag" 2000 17

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run: sentences per second of wall clock and of CPU time (user +
# system), peak KiB, CPU and system seconds.
run_one() {
  local prog=$1 file=$2 out=$3 sentences
  shift 3
  if [ -x "$bin/run_usage" ]; then
    "$bin/run_usage" "$work/time" "$prog" -sdag "$@" "$file" >"$out" 2>"$work/err" || true
  else
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$prog" -sdag "$@" "$file" >"$out" 2>"$work/err" || true
  fi
  sentences=$(grep -c '^##SDAG BEGIN' "$file")
  awk -v n="$sentences" '{ c = $2 + $3; printf "%.1f %.1f %s %.6f %.6f\n", ($1 > 0 ? n / $1 : 0), (c > 0 ? n / c : 0),
                                                $4, c, $3 }' "$work/time"
}
# The system share (%) of the CPU time of all the runs of a figures file.
sys_share() { awk '{ c += $4; s += $5 } END { printf "%.1f", (c > 0 ? 100 * s / c : 0) }' "$1"; }

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-22s %-12s %10s %12s %8s %10s\n" case parser "sent/s" "sent/cpu-s" "sys %" "peak KiB"
for c in "scale10 scale" "scale20 scale" "scale40 scale" "lexicon lexicon"; do
  set -- $c
  file=$work/$1.sdag
  declare -n progs=$2
  for mode in ptn nbest; do
    if [ $mode = ptn ]; then args=(-ptn); else args=(-m nu -n 10); fi
    rm -f "$work"/fig.*
    for r in $(seq 1 "$runs"); do
      for t in "${!progs[@]}"; do
        run_one "${progs[$t]}" "$file" "$work/out.$t" "${args[@]}" >>"$work/fig.$t"
      done
      for t in "${!progs[@]}"; do
        cmp -s "$work/out.0" "$work/out.$t" || { echo "$1 ${args[*]}: output of ${names[$t]} differs from ${names[0]}"; exit 1; }
      done
    done
    for t in "${!progs[@]}"; do
      f=$work/fig.$t
      printf "%-22s %-12s %10s %12s %8s %10s\n" "$1 ${args[*]}" "${names[$t]}" "$(cut -d' ' -f1 "$f" | median)" \
        "$(cut -d' ' -f2 "$f" | median)" "$(sys_share "$f")" "$(cut -d' ' -f3 "$f" | median)"
    done
  done
  unset -n progs
done
echo "(medians of $runs runs, alternating parsers, system share of all of them; outputs identical)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

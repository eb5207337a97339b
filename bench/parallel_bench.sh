#!/usr/bin/env bash
# examples/parallel.sh against one parser run, whole processes, on the
# large-lexicon grammar (parser_lexicon):
#   lattices  COUNT lattices of 20 words with 10 annotated terminals each
#             (lexicon_gen, seeded; 16,400 by default, some 50 MB);
#   medium    the first 100 of them (some 320 KB, just over the size that
#             parallel.sh leaves to one run);
#   small     800 sentences of 3 words with one terminal each (some 50 KB).
# Each is parsed with -sdag -nt -m nu, by one run and by parallel.sh -j JOBS,
# in turn, RUNS times; it prints the medians of the wall-clock seconds and
# the ratio one run / parallel (above 1: parallel.sh is faster), and checks
# that every run wrote the same standard output and error and ended with
# the same status.  The machine's load before and after is printed too:
# other processes take cores from the parallel runs, not from the one run.
#
#   parallel_bench.sh [-j JOBS] [-r RUNS] [-n COUNT] <folder of parser_lexicon, lexicon_gen, run_usage>
set -eu
jobs=8 runs=3 count=16400
usage="usage: $0 [-j jobs] [-r runs] [-n lattices] <bench folder>"
while getopts "j:r:n:" o; do
  case $o in
    j) jobs=$OPTARG ;;
    r) runs=$OPTARG ;;
    n) count=$OPTARG ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { echo "$usage" >&2; exit 2; }
bin=$(readlink -f "$1")
here=$(cd "$(dirname "$0")/.." && pwd)
script=$here/examples/parallel.sh
parser=$bin/parser_lexicon
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin/lexicon_gen" lattices "$work/lattices.sdag" "$count" 17
awk '/^##SDAG END/ { n++ } { print } n == 100 { exit }' "$work/lattices.sdag" >"$work/medium.sdag"
awk 'BEGIN { for (s = 0; s < 800; s++) {
         printf "##SDAG BEGIN\n"
         for (w = 1; w <= 3; w++) printf "w%d ( t%d )\n", w, (s * 7 + w * 13) % 13999 + 1
         printf "##SDAG END\n" } }' >"$work/small.sdag"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# One timed run: its wall-clock seconds on standard output.
timed() {
  local out=$1 status
  shift
  "$bin/run_usage" "$work/time" "$@" >"$out.out" 2>"$out.err" && status=0 || status=$?
  echo "$status" >"$out.status"
  cut -d' ' -f1 "$work/time"
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-10s %12s %10s %10s %10s\n" case "bytes" "one (s)" "-j $jobs (s)" "ratio"
for c in lattices medium small; do
  input=$work/$c.sdag
  : >"$work/one.t"
  : >"$work/par.t"
  for r in $(seq 1 "$runs"); do
    timed "$work/one" "$parser" -sdag -nt -m nu "$input" >>"$work/one.t"
    timed "$work/par" bash "$script" -j "$jobs" "$parser" "$input" -sdag -nt -m nu >>"$work/par.t"
    for s in out err status; do
      cmp -s "$work/one.$s" "$work/par.$s" || { echo "$c: the parallel run's $s differs from one run's"; exit 1; }
    done
  done
  one=$(median <"$work/one.t")
  par=$(median <"$work/par.t")
  printf "%-10s %12s %10.3f %10.3f %10.2f\n" "$c" "$(wc -c <"$input")" "$one" "$par" "$(awk -v a="$one" -v b="$par" 'BEGIN { print a / b }')"
done
echo "(medians of $runs runs, one run and parallel.sh in turn; outputs and statuses identical)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

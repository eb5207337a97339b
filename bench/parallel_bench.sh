#!/usr/bin/env bash
# examples/parallel.sh against one parser run, whole processes, on the
# large-lexicon grammar (parser_lexicon):
#   lattices  COUNT lattices of 20 words with 10 annotated terminals each
#             (lexicon_gen, seeded; 16,400 by default, some 50 MB);
#   messages  as many lattices, where two sentences in five have 3 words of
#             terminals that the grammar does not know (lexicon_gen
#             repairs): the parser repairs them, and its messages outweigh
#             the input (their size is printed below the case);
#   over8mib  the first 2,800 of them (some 9 MB, just over the size that
#             parallel.sh -S leaves to one run: the smallest input it cuts
#             through GNU parallel);
#   over2mib  the first 700 of them (some 2.25 MB, just over the size that
#             parallel.sh leaves to one run: the smallest input it cuts);
#   medium    the first 100 of them (some 320 KB, parsed by one run);
#   small     800 sentences of 3 words with one terminal each (some 50 KB).
# Each is parsed with -sdag -nt -m nu by one run, by parallel.sh -j JOBS and
# by parallel.sh -S JOBS/: (GNU parallel on this host, when it is installed),
# in turn, RUNS times.  For each it prints the medians of the wall-clock
# seconds and of the CPU seconds (user and system, of every process of the
# run), the speed-up (one run's wall-clock / this one's: above 1, faster)
# and the CPU against one run's (the cost of the cutting, the parser starts
# and the merging); it checks that every run wrote the same standard output
# and error and ended with the same status.  The machine's load before and
# after is printed too: other processes take cores from the parallel runs,
# not from the one run, and the wall-clock figures mean little on a busy
# machine.  On the lattices and the messages, "bare" is the machine's
# ceiling: JOBS parsers started at once on JOBS parts of as many sentences,
# with no script around them (their standard output is compared, not their
# messages); where the cores slow each other down (a shared host), it falls
# short of JOBS times.  "of bare" is the median over the runs of bare's
# wall-clock over this way's in the same round (1: as fast as the ceiling).
#
#   parallel_bench.sh [-j JOBS] [-r RUNS] [-n COUNT] [-c "CASES"] <folder of parser_lexicon, lexicon_gen, run_usage>
#
# -c runs only the cases named (e.g. -c "lattices messages").
set -eu
jobs=8 runs=3 count=16400 cases="lattices messages over8mib over2mib medium small"
usage="usage: $0 [-j jobs] [-r runs] [-n lattices] [-c cases] <bench folder>"
while getopts "j:r:n:c:" o; do
  case $o in
    j) jobs=$OPTARG ;;
    r) runs=$OPTARG ;;
    n) count=$OPTARG ;;
    c) cases=$OPTARG ;;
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
"$bin/lexicon_gen" repairs "$work/messages.sdag" "$count" 17
awk '/^##SDAG END/ { n++ } { print } n == 2800 { exit }' "$work/lattices.sdag" >"$work/over8mib.sdag"
awk '/^##SDAG END/ { n++ } { print } n == 700 { exit }' "$work/lattices.sdag" >"$work/over2mib.sdag"
awk '/^##SDAG END/ { n++ } { print } n == 100 { exit }' "$work/lattices.sdag" >"$work/medium.sdag"
awk 'BEGIN { for (s = 0; s < 800; s++) {
         printf "##SDAG BEGIN\n"
         for (w = 1; w <= 3; w++) printf "w%d ( t%d )\n", w, (s * 7 + w * 13) % 13999 + 1
         printf "##SDAG END\n" } }' >"$work/small.sdag"

# The lattices and the messages in JOBS parts of as many sentences, for the
# machine's own ceiling: JOBS parsers started at once on them, with no
# script around.
for c in lattices messages; do
  mkdir "$work/$c.parts"
  awk -v n="$jobs" -v base="$work/$c.parts" '/^##SDAG BEGIN/ { s++ }
    { print > sprintf("%s/%03d.sdag", base, int((s - 1) * n / count)) }' count="$count" "$work/$c.sdag"
done

# The inputs go to the disk before the runs, which would otherwise share
# the machine with their write-back.
sync
ways=(one "-j $jobs")
command -v parallel >/dev/null && ways+=("-S $jobs/:")
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# One timed run of way w: its wall-clock and CPU seconds are added to the
# way's files, its output, messages and status compared with one run's.
timed() {
  local w=$1 input=$2 status
  if [ "$w" -eq 0 ]; then
    set -- "$parser" -sdag -nt -m nu "$input"
  elif [ "${ways[w]}" = bare ]; then
    # shellcheck disable=SC2016
    set -- bash -c 'p=$1; shift; for f; do "$p" -sdag -nt -m nu "$f" >"$f.out" 2>"$f.err" & done; wait
                    for f; do cat "$f.out"; done' _ "$parser" "$work/$c.parts"/*.sdag
  else
    # shellcheck disable=SC2086
    set -- bash "$script" ${ways[w]} "$parser" "$input" -sdag -nt -m nu
  fi
  "$bin/run_usage" "$work/time" "$@" >"$work/run.out" 2>"$work/run.err" && status=0 || status=$?
  echo "$status" >"$work/run.status"
  read -r wall user sys _ <"$work/time"
  echo "$wall" >>"$work/wall.$w"
  awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }' >>"$work/cpu.$w"
  for s in out err status; do
    # The parts' messages name the parts.
    [ "${ways[w]}" != bare ] || [ "$s" != err ] || continue
    if [ "$w" -eq 0 ]; then
      mv "$work/run.$s" "$work/one.$s"
    elif ! cmp -s "$work/one.$s" "$work/run.$s"; then
      echo "$c: the $s of parallel.sh ${ways[w]} differs from one run's"
      exit 1
    fi
  done
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-9s %10s %-8s %9s %9s %9s %9s %8s\n" case bytes run "wall (s)" "cpu (s)" speed-up "cpu/one" "of bare"
all_ways=("${ways[@]}")
for c in $cases; do
  input=$work/$c.sdag
  [ -e "$input" ] || { echo "$0: no case $c" >&2; exit 2; }
  ways=("${all_ways[@]}")
  [ "$c" != lattices ] && [ "$c" != messages ] || ways+=(bare)
  rm -f "$work"/wall.* "$work"/cpu.*
  for r in $(seq 1 "$runs"); do
    for w in "${!ways[@]}"; do timed "$w" "$input"; done
  done
  bare=""
  for w in "${!ways[@]}"; do [ "${ways[w]}" != bare ] || bare=$w; done
  for w in "${!ways[@]}"; do
    wall[w]=$(median <"$work/wall.$w")
    cpu[w]=$(median <"$work/cpu.$w")
    of_bare=""
    [ -z "$bare" ] || of_bare=$(paste "$work/wall.$bare" "$work/wall.$w" | awk '{ print $1 / $2 }' | median)
    printf "%-9s %10s %-8s %9.3f %9.3f %9.2f %9.2f %8s\n" "$c" "$(wc -c <"$input")" "${ways[w]}" "${wall[w]}" "${cpu[w]}" \
      "$(awk -v a="${wall[0]}" -v b="${wall[w]}" 'BEGIN { print a / b }')" \
      "$(awk -v a="${cpu[0]}" -v b="${cpu[w]}" 'BEGIN { print b / a }')" \
      "$([ -z "$of_bare" ] || printf '%.2f' "$of_bare")"
  done
  [ "$c" != messages ] || echo "          (one run's messages: $(wc -c <"$work/one.err") bytes)"
done
echo "(medians of $runs runs, the ways in turn; outputs and statuses identical to one run's)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/usr/bin/env bash
# Time-outs landing everywhere, many times: runs the parser over ambiguous
# inputs with short CPU time-outs (-vto) and, now and then, a real-time one
# (-to), under every output road (-pp, the XML forest and tree, the yield,
# the listings, the dependency lists, timing lines, messages with their
# echo, a map with a fallback part, and the runs of no module, -ns and
# -ptn), and counts the runs that hang.  A road marked "tail" reads a
# second input after the first, a repaired sentence and a short one, whose
# output must end the run's standard output and standard error as it does
# in a run of its own.
#
#   bench/timeout_sweep.sh PARSER [RUNS [JOBS]]
#
# RUNS runs (default 1000), JOBS at a time (default 3).  Run i takes its
# case, its time-out and where its outputs go from i alone, so a run can be
# repeated (bench/timeout_sweep.sh PARSER prints the command of every run
# that did not end as it should).  A run is killed after 60 s (a run takes
# well under a second, or some seconds with -to): a killed run is a hang.
# A status other than 0, 1 or 2 is a failure too, and so is a tail that
# ends otherwise than alone.  Prints the counts per road and the totals;
# exits 1 when any run hung or failed.
set -u
parser=${1:?usage: $0 PARSER [RUNS [JOBS]]}
runs=${2:-1000}
jobs=${3:-3}
parser=$(cd "$(dirname "$parser")" && pwd)/$(basename "$parser")
work=$(mktemp -d "${TMPDIR:-/tmp}/timeout_sweep.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Inputs: N sentences of W words with 6 classes each; a sentence with a
# name the grammar lacks between ambiguous ones.
ambiguous() {  # words sentences
  awk -v w="$1" -v n="$2" 'BEGIN {
    for (s = 0; s < n; s++) {
      print "##SDAG BEGIN"; line = ""
      for (i = 0; i < w; i++) line = line "w" i " ( tN tV tADJ tP tDET tCO ) "
      print line; print "##SDAG END"
    }
  }'
}
ambiguous 24 6 >"$work/amb24.sdag"
ambiguous 32 4 >"$work/amb32.sdag"
ambiguous 60 2 >"$work/amb60.sdag"
ambiguous 60 8 >"$work/amb60x8.sdag"
{
  ambiguous 30 2
  printf '##SDAG BEGIN\nshe ( tPRO ) sees ( tV tZZ ) her ( tPRO )\n##SDAG END\n'
  ambiguous 30 2
  printf '##SDAG BEGIN\nMary ( tPN ) sleeps ( tV )\n##SDAG END\n'
} >"$work/mixed.sdag"
printf '##SDAG BEGIN\nMary ( tPN ) sleeps ( tV ) sleeps ( tV )\n##SDAG END\n##SDAG BEGIN\nMary ( tPN ) sleeps ( tV )\n##SDAG END\n' \
  >"$work/tail.sdag"
# A regular expression that the automata code determinises.
awk 'BEGIN { for (s = 0; s < 6; s++) { l = ""; for (i = 0; i < 30; i++) l = l "( tN | tV | tADJ | tP | tDET ) "; print l } }' \
  >"$work/amb.re"

# Roads: name, input, options[, tail].
roads=(
  "pp|amb24.sdag|-sdag -pp"
  "pp-deps|amb32.sdag|-sdag -pp -m nu"
  "xml-forest|amb24.sdag|-sdag -m nx"
  "xml-tree|amb24.sdag|-sdag -m nXu"
  "yield|amb32.sdag|-sdag -m nd"
  "tagged-yield|amb24.sdag|-sdag -td -m nu"
  "listings|amb24.sdag|-sdag -m nFt -n 3"
  "deps|amb32.sdag|-sdag -m nu -n 5"
  "timing|amb32.sdag|-sdag -t -m nu"
  "messages|mixed.sdag|-sdag -m nu"
  "fallback|amb32.sdag|-sdag -m nx/u"
  "resume|amb32.sdag|-sdag -m nF/ru"
  "regexp|amb.re|-dag -m nux"
  "ns-yield|amb24.sdag|-sdag -ns -td|tail"
  "ns-pp|amb24.sdag|-sdag -ns -pp|tail"
  "ns-map|mixed.sdag|-sdag -ns -m nu|tail"
  "ptn-yield|amb24.sdag|-sdag -ptn -td|tail"
  "ptn-pp|amb24.sdag|-sdag -ptn -pp|tail"
  "ptn-map|mixed.sdag|-sdag -ptn -m nu|tail"
)
vtos=(0.001 0.002 0.005 0.01 0.02 0.03 0.05 0.08 0.12 0.2)

# Whether file $1 ends with the bytes of file $2.
ends_as() { tail -c "$(wc -c <"$2")" "$1" | cmp -s - "$2"; }

# One run: prints "road status command"; the status is "tail" when the
# tail's output differs from its own run's.
one() {
  local i=$1
  local road=${roads[$((i % ${#roads[@]}))]}
  local name=${road%%|*} rest=${road#*|}
  local input=${rest%%|*} options=${rest#*|} tail=
  case $options in *"|tail") options=${options%|tail} tail=$work/tail.sdag ;; esac
  local vto=${vtos[$(((i / ${#roads[@]}) % ${#vtos[@]}))]}
  local limit="-vto $vto"
  # One run in 100 a real-time limit of a second over the longest
  # sentences; one in 200 eight of them printed as they are built with a
  # CPU limit near a sentence's own time (some ten seconds a run).
  if [ $((i % 100)) -eq 7 ]; then
    input=amb60.sdag
    limit="-to 1"
  elif [ $((i % 200)) -eq 57 ]; then
    name=pp-long input=amb60x8.sdag options="-sdag -pp"
    local long=(0.7 0.8 0.9 0.95 1.0 1.1)
    limit="-vto ${long[$(((i / 200) % 6))]}"
  fi
  local out="$work/out.$i" err="$work/err.$i"
  local redirect
  case $(((i / 7) % 4)) in
    0) redirect=">$out 2>$err" ;;
    1) redirect=">$out 2>/dev/null" ;;
    2) redirect=">$out 2>&1" ;;
    3) redirect=">/dev/null 2>$err" ;;
  esac
  local cmd="$parser -nt $options $limit $work/$input $tail"
  [ "$name" = timing ] && cmd="$parser $options $limit $work/$input"
  (cd "$work" && eval "timeout -s KILL 60 $cmd $redirect")
  local status=$?
  # The tail's output as in a run of its own, on each stream kept apart.
  if [ -n "$tail" ] && [ "$status" -le 2 ]; then
    "$parser" -nt $options "$tail" >"$out.alone" 2>"$err.alone"
    case $redirect in
      ">$out 2>$err") ends_as "$out" "$out.alone" && ends_as "$err" "$err.alone" || status=tail ;;
      ">$out 2>/dev/null") ends_as "$out" "$out.alone" || status=tail ;;
      ">/dev/null 2>$err") ends_as "$err" "$err.alone" || status=tail ;;
    esac
  fi
  rm -f "$out" "$err" "$out.alone" "$err.alone"
  echo "$name $status $cmd $redirect"
}
export -f one ends_as
export work parser
export roads_text="$(printf '%s\n' "${roads[@]}")" vtos_text="${vtos[*]}"
run_one() {
  mapfile -t roads <<<"$roads_text"
  read -r -a vtos <<<"$vtos_text"
  one "$1"
}
export -f run_one

seq 0 $((runs - 1)) | xargs -P "$jobs" -I{} bash -c 'run_one {}' >"$work/results"
awk '
  { n[$1]++; total++
    if ($2 == "tail") { fail[$1]++; fails++; print "tail differs: " substr($0, index($0, $3)) }
    else if ($2 == 137) { hang[$1]++; hangs++; print "hang: " substr($0, index($0, $3)) }
    else if ($2 > 2) { fail[$1]++; fails++; print "status " $2 ": " substr($0, index($0, $3)) }
    else st[$1 " " $2]++ }
  END {
    for (r in n) printf "%-14s runs %5d  status 0/1/2 %5d/%d/%d  hangs %d  failures %d\n", r, n[r], st[r " 0"], st[r " 1"], st[r " 2"], hang[r], fail[r]
    printf "total runs %d, hangs %d, failures %d\n", total, hangs, fails
    exit (hangs + fails > 0)
  }' "$work/results"

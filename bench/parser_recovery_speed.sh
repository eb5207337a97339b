#!/usr/bin/env bash
# Speed of the parser's error recovery beside clean parses of the same length and width,
# whole process (-sdag -nt -m nu -n 1), on two grammars:
#   frames  the frames grammar of recovery_cases (parser_frames: 4,710
#           terminals with verb frames, 4,725 productions);
#   scale   the scale grammar (parser_scale) on sentences sampled from it.
# Shapes: sentences of 10, 20 and 40 words, each word with 1, 3 or 10
# terminals.  For each shape a clean file, and nine files of its sentences
# with 1, 2 or 5 errors of one kind at distinct random positions (replace:
# the word's terminals replaced by ones no production accepts there, on the
# scale grammar drawn at random among those the word does not list; delete:
# the word deleted; insert: a word inserted).  All inputs are seeded.
#
# Beside each shape's clean file, clean files of the same width whose
# sentences have the lengths of the corrupted ones (words + errors for
# insert, words - errors for delete), made the same way (on the scale
# grammar picked by length from the same pool, sentences above 40 words
# from a second pool that keeps up to 45), shown as shapes of their own.
#
# Per file and parser it prints: sentences per CPU second, the ratio of a
# corrupted sentence's CPU time to a clean one's of the same width and the
# same length as the corrupted sentence ("ratio"; 1 on the clean files), how
# many sentences got an error message ("repaired"), the share
# of system time in the CPU time of all its runs and the peak resident
# memory.  CPU times are the medians over the runs minus the median CPU time
# of the same parser on an empty input (its start-up), divided by the
# sentences of the file.  With a base, every parser's output (standard
# output and standard error) is checked to be the same bytes as the base's.
#
# The scale grammar on lattices of 10 terminals per word is slow even
# without errors (some seconds per 20-word sentence, minutes per 40-word
# one): its 40-word shape is left out, and -w limits the widths.
#
# Long input: then, per grammar of -G and length of -L (default 1,600 and
# 3,200 words), one sentence of that many words of one terminal each, so that the
# recovery meets many errors and wide ranges in one sentence: on frames and
# scale, sentences of the grammar one after the other (each boundary an
# error, the grammar deriving one sentence); on treebank (parser_treebank,
# built when the bench found the treebank, see bench/treebank_grammar.cmake),
# the first words of the treebank's test part, each its gold frame (a
# frame the training part lacks is an unknown word), the grammar deriving a
# sequence of sentences; on treebank_x (parser_treebank_x) the same with
# the frames of the treebank's finer tags.  Per file and parser: CPU seconds (median of the
# runs, start-up taken off), the base's time over it, the error messages
# and the peak resident memory.  The scale grammar is not among -G's by
# default: its recogniser's tables of such a sentence pass the memory (4 GB
# at 1,000 words, abandoned; 15 GB at 1,600) before any recovery.
#
# Right recursion: a grammar of its own (R -> tU tV R M, M deriving every
# length), built into a parser of this tree (and of the base) in the scratch
# folder, on one sentence of tA, WORDS words that nothing derives there and
# tE: the repair of R over those words has exactly their length and its first
# string in the grammar's order is R's recursion WORDS / 2 deep, at each
# level with an M that can take any length of what is left.  Per length and
# parser: CPU seconds, the base's time over it, the messages and the peak.
#
#   parser_recovery_speed.sh [-b REV | -B DIR] [-r RUNS] [-g GRAMMARS] [-l WORDS] [-w WIDTHS] [-s SCALE]
#                            [-G GRAMMARS] [-L WORDS] [-R WORDS]
#                            <bench folder of parser_frames, parser_scale, recovery_cases,
#                             scale_sampler, run_usage, frames.kdg, scale.kdg; parser_treebank,
#                             parser_treebank_x, treebank_frames, treebank_dir when the
#                             treebank was found>
#     -b REV   also build the parsers of commit REV (Release, in a scratch
#              worktree of this repository) and run them beside the folder's
#     -B DIR   the same with the base parsers already built by an earlier -b
#              run in DIR (DIR/parser with the frames grammar,
#              DIR/bench/parser_scale, DIR/treebank/parser and
#              DIR/treebank_x/parser with the treebank's,
#              DIR/right-recursion/parser with the right recursion's)
#     -r RUNS  runs per parser and file, alternating parsers (default 3)
#     -g, -l, -w  the grammars, lengths and widths (default "frames scale",
#              "10 20 40", "1 3 10"), blank-separated
#     -G, -L   the grammars and lengths of the long input (default "frames
#              treebank treebank_x", "1600 3200"; "" for none)
#     -R WORDS the lengths of the right-recursion input (default "1600 3200";
#              "" for none), see below
#     -s SCALE the sentences per file are multiplied by SCALE (default 1)
#     -k       keep the inputs and outputs in ./recovery-speed-files
#     -d       an output that differs from the base's is named (and the files
#              that differ counted at the end) instead of ending the run: for
#              a change that alters messages or trees on purpose
set -eu
base= built= runs=3 grammars="frames scale" lengths="10 20 40" widths="1 3 10" scale=1 keep= differ_ok=
long_grammars="frames treebank treebank_x" long_lengths="1600 3200" rr_lengths="1600 3200"
usage="usage: $0 [-b REV | -B DIR] [-r RUNS] [-g GRAMMARS] [-l WORDS] [-w WIDTHS] [-s SCALE] [-G GRAMMARS] [-L WORDS] [-R WORDS] [-k] [-d] <bench folder>"
while getopts "b:B:r:g:l:w:s:G:L:R:kd" o; do
  case $o in
    b) base=$OPTARG ;;
    B) built=$(readlink -f "$OPTARG") ;;
    r) runs=$OPTARG ;;
    g) grammars=$OPTARG ;;
    l) lengths=$OPTARG ;;
    w) widths=$OPTARG ;;
    s) scale=$OPTARG ;;
    G) long_grammars=$OPTARG ;;
    L) long_lengths=$OPTARG ;;
    R) rr_lengths=$OPTARG ;;
    k) keep=1 ;;
    d) differ_ok=1 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { echo "$usage" >&2; exit 2; }
bin=$(readlink -f "$1")
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/base_build.sh
. "$here/bench/base_build.sh"

# The treebank grammars, when the bench was built with the treebank.
treebank=
[ -x "$bin/parser_treebank" ] && [ -x "$bin/parser_treebank_x" ] && [ -f "$bin/treebank_dir" ] &&
  [ -n "$long_lengths" ] && [[ " $long_grammars " == *" treebank"[\ _]* ]] && treebank=$(cat "$bin/treebank_dir")
frames=("$bin/parser_frames")
scale_p=("$bin/parser_scale")
treebank_p=("$bin/parser_treebank")
treebank_x_p=("$bin/parser_treebank_x")
names=("new")
if [ -n "$base" ]; then
  build_base parsers 3 "parser parser_scale" -DBUILD_BENCH=ON -DPARSER_GRAMMAR="$bin/frames.kdg"
  if [ -n "$treebank" ]; then
    base_dir=base-build/treebank build_base "treebank parser" 3 parser -DPARSER_GRAMMAR="$bin/treebank.kdg"
    base_dir=base-build/treebank_x build_base "treebank_x parser" 3 parser -DPARSER_GRAMMAR="$bin/treebank_x.kdg"
  fi
  built=$work/base-build
  names=("base $rev" "new")
elif [ -n "$built" ]; then
  names=("base" "new")
fi
if [ -n "$built" ]; then
  frames=("$built/parser" "$bin/parser_frames")
  scale_p=("$built/bench/parser_scale" "$bin/parser_scale")
  treebank_p=("$built/treebank/parser" "$bin/parser_treebank")
  treebank_x_p=("$built/treebank_x/parser" "$bin/parser_treebank_x")
fi
files=$work/files
[ -n "$keep" ] && files=$PWD/recovery-speed-files
mkdir -p "$files"

# Sentences per file: enough for some tenths of a second of the new parser.
count() {
  local g=$1 words=$2 width=$3 n
  if [ "$g" = frames ]; then n=100; else
    case "$words/$width" in
      10/10 | 20/3) n=8 ;;
      20/10 | 40/*) n=4 ;;
      *) n=12 ;;
    esac
  fi
  awk -v n="$n" -v s="$scale" 'BEGIN { v = int(n * s + 0.5); print (v < 1 ? 1 : v) }'
}
# The first `count` sentences of exactly `words` words of a sentence file.
pick() {
  awk -v words="$2" -v count="$3" '
    /^##SDAG BEGIN/ { n = 0; s = $0 "\n"; next }
    /^##SDAG END/   { if (n == words && taken < count) { printf "%s%s\n", s, $0; taken++ } next }
    { n++; s = s $0 "\n" }' "$1"
}
kinds="replace delete insert"
errors="1 2 5"
# The length of a sentence of `words` words after `e` errors of kind `k`.
corrupted_length() {
  case $3 in
    insert) echo $(($1 + $2)) ;;
    delete) echo $(($1 - $2)) ;;
    *) echo "$1" ;;
  esac
}
: >"$files/empty.sdag"
cases=()
for g in $grammars; do
  for width in $widths; do
    # The clean lengths this width needs, each with the most sentences any
    # of its shapes asks for.
    declare -A need=()
    for words in $lengths; do
      [ "$g/$words/$width" = scale/40/10 ] && continue
      n=$(count "$g" "$words" "$width")
      for k in $kinds; do
        for e in $errors; do
          len=$(corrupted_length "$words" "$e" "$k")
          [ "${need[$len]:-0}" -ge "$n" ] || need[$len]=$n
        done
      done
    done
    if [ "$g" = scale ]; then
      "$bin/scale_sampler" "$bin/scale.kdg" "$files/pool.sdag" 8000 29 "$width" 2>/dev/null
      for len in "${!need[@]}"; do
        [ "$len" -gt 40 ] || continue
        "$bin/scale_sampler" "$bin/scale.kdg" "$files/pool-long.sdag" 8000 29 "$width" 45 2>/dev/null
        break
      done
    fi
    declare -A made=()
    for words in $lengths; do
      [ "$g/$words/$width" = scale/40/10 ] && continue
      stem=$g-$words-$width
      for len in $(printf '%s\n' "${!need[@]}" | sort -n); do
        [ -z "${made[$len]:-}" ] || continue
        # This shape's own length comes with it; the others as soon as the
        # first shape needs them.
        used=
        for k in $kinds; do
          for e in $errors; do [ "$(corrupted_length "$words" "$e" "$k")" = "$len" ] && used=1; done
        done
        [ -n "$used" ] || continue
        made[$len]=1
        n=${need[$len]}
        clean=$files/$g-$len-$width-clean.sdag
        if [ "$g" = frames ]; then
          "$bin/recovery_cases" sentences "$clean" "$len" "$width" "$n" "$((len * 100 + width))"
        else
          pool=$files/pool.sdag
          [ "$len" -le 40 ] || pool=$files/pool-long.sdag
          pick "$pool" "$len" "$n" >"$clean"
          got=$(grep -c '^##SDAG BEGIN' "$clean" || true)
          [ "$got" -ge "$n" ] || echo "note: the scale pool of width $width has $got sentences of $len words, not $n"
        fi
        cases+=("$g-$len-$width clean")
      done
      for k in $kinds; do
        for e in $errors; do
          "$bin/recovery_cases" corrupt "$bin/$g.kdg" "$files/$stem-clean.sdag" "$files/$stem-$k$e.sdag" "$k" "$e" \
            "$((words * 1000 + width * 10 + e))"
          cases+=("$stem $k$e $g-$(corrupted_length "$words" "$e" "$k")-$width")
        done
      done
    done
    unset need made
  done
done
rm -f "$files/pool.sdag" "$files/pool-long.sdag"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run: CPU and system seconds, peak KiB; the parser's options are
# $run_options.
run_options="-sdag -nt -m nu -n 1"
run_one() {
  local prog=$1 file=$2 out=$3
  # shellcheck disable=SC2086  # the options are blank-separated words
  "$bin/run_usage" "$work/time" "$prog" $run_options "$file" >"$out.out" 2>"$out.err" || true
  awk '{ printf "%.6f %.6f %s\n", $2 + $3, $3, $4 }' "$work/time"
}
# Sentences of a file that got an error message: the messages give the
# input's line.
repaired() {
  awk -v f="$1" '
    FILENAME == f && /^##SDAG BEGIN/ { s++ }
    FILENAME == f { of[FNR] = s; next }
    match($0, /, line [0-9]+: column [0-9]+: Error:/) {
      split(substr($0, RSTART + 7), a, ":"); got[of[a[1] + 0]] = 1 }
    END { n = 0; for (k in got) n++; print n }' "$1" "$2"
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
# Start-up of each parser: the median CPU time on an empty input.
declare -A startup
# startups KEY: the start-up of each parser of progs, in startup[KEY.<parser>].
startups() {
  local t r
  for t in "${!progs[@]}"; do
    for r in $(seq 1 "$runs"); do run_one "${progs[$t]}" "$files/empty.sdag" "$work/o"; done >"$work/fig"
    startup[$1.$t]=$(cut -d' ' -f1 "$work/fig" | median)
  done
}
# The parsers of grammar $1 into progs.
parsers_of() {
  case $1 in
    frames) progs=("${frames[@]}") ;;
    treebank) progs=("${treebank_p[@]}") ;;
    treebank_x) progs=("${treebank_x_p[@]}") ;;
    *) progs=("${scale_p[@]}") ;;
  esac
}
[ -n "$long_lengths" ] || long_grammars=
for g in $(printf '%s\n' $grammars $long_grammars | sort -u); do
  [[ $g == treebank* ]] && [ -z "$treebank" ] && continue
  parsers_of "$g"
  startups "$g"
done
printf "%-16s %-8s %-12s %9s %11s %7s %9s %6s %9s\n" shape case parser sentences "sent/cpu-s" ratio repaired "sys %" "peak KiB"
# run_alternating FILE LABEL: $runs runs of every parser on FILE, one parser
# after the other, their figures in $work/fig.<parser>; every parser's
# output must be the first one's bytes (else the run stops, or with
# $differ_ok `differs` is set).
run_alternating() {
  local file=$1 label=$2 r t
  rm -f "$work"/fig.*
  differs=
  for r in $(seq 1 "$runs"); do
    for t in "${!progs[@]}"; do
      run_one "${progs[$t]}" "$file" "$work/run.$t" >>"$work/fig.$t"
    done
    for t in "${!progs[@]}"; do
      if ! cmp -s "$work/run.0.out" "$work/run.$t.out" || ! cmp -s "$work/run.0.err" "$work/run.$t.err"; then
        [ -n "$differ_ok" ] || { echo "$label: output of ${names[$t]} differs from ${names[0]}"; exit 1; }
        differs=1
      fi
    done
  done
}
declare -A clean_per
differing=()
for c in "${cases[@]}"; do
  set -- $c
  stem=$1 what=$2 against=${3:-$1}
  g=${stem%%-*}
  parsers_of "$g"
  file=$files/$stem-$what.sdag
  n=$(grep -c '^##SDAG BEGIN' "$file")
  run_alternating "$file" "$stem $what"
  [ -n "$keep" ] && cp "$work/run.0.out" "$files/$stem-$what.out" && cp "$work/run.0.err" "$files/$stem-$what.err"
  [ -n "$differs" ] && differing+=("$stem-$what")
  for t in "${!progs[@]}"; do
    rep=$(repaired "$file" "$work/run.$t.err")
    f=$work/fig.$t
    per=$(cut -d' ' -f1 "$f" | median | awk -v s="${startup[$g.$t]}" -v n="$n" '{ v = ($1 - s) / n; printf "%.9f", (v > 1e-9 ? v : 1e-9) }')
    [ "$what" = clean ] && clean_per[$stem.$t]=$per
    printf "%-16s %-8s %-12s %9s %11.1f %6.2fx %9s %6.1f %9s\n" "$stem" "$what" "${names[$t]}" "$n" \
      "$(awk -v p="$per" 'BEGIN { print 1 / p }')" "$(awk -v p="$per" -v c="${clean_per[$against.$t]}" 'BEGIN { print p / c }')" \
      "$rep" "$(awk '{ c += $1; s += $2 } END { printf "%.1f", (c > 0 ? 100 * s / c : 0) }' "$f")" \
      "$(cut -d' ' -f3 "$f" | median)"
  done
done
echo "(shape: grammar-words-width; ratio against the clean shape of the corrupted sentences' length; medians of $runs runs alternating parsers, start-up taken off; system share of all the runs)"

# timed_rows LABEL KEY: a row per parser of progs: the median CPU seconds of
# its runs ($work/fig.<parser>) less its start-up (startup[KEY.<parser>],
# none when unset), the first parser's time over it, its error messages
# ($work/run.<parser>.err) and its peak.
timed_rows() {
  local label=$1 key=$2 t
  local -a per=()
  for t in "${!progs[@]}"; do
    per[$t]=$(cut -d' ' -f1 "$work/fig.$t" | median | awk -v s="${startup[$key.$t]:-0}" '{ v = $1 - s; printf "%.3f", (v > 0.001 ? v : 0.001) }')
  done
  for t in "${!progs[@]}"; do
    printf "%-16s %-12s %9s %8.2fx %9s %9s\n" "$label" "${names[$t]}" "${per[$t]}" \
      "$(awk -v b="${per[0]}" -v p="${per[$t]}" 'BEGIN { print b / p }')" \
      "$(grep -c 'Error:' "$work/run.$t.err" || true)" "$(cut -d' ' -f3 "$work/fig.$t" | median)"
  done
}
# The long input: one sentence of `words` words of grammar g in $1.
long_input() {
  local g=$1 words=$2 out=$3
  case $g in
    frames)
      "$bin/recovery_cases" sentences "$work/long.sdag" 20 1 $((words / 20 + 1)) $((words + 7)) ;;
    scale)
      "$bin/scale_sampler" "$bin/scale.kdg" "$work/long.sdag" $((words / 3 + 1)) $((words + 7)) 1 2>/dev/null ;;
    treebank | treebank_x)
      local x=()
      [ "$g" = treebank ] || x=(-x)
      "$bin/treebank_frames" "${x[@]}" string "$treebank/en_ewt-ud-train.conllu" "$treebank/en_ewt-ud-test.conllu" \
        "$words" "$work/long.txt"
      tr ' ' '\n' <"$work/long.txt" | awk 'NF { printf "w%d ( %s )\n", ++n, $1 }' >"$work/long.sdag" ;;
  esac
  # One sentence of the first `words` words of the file's sentences.
  awk -v words="$words" '
    BEGIN { print "##SDAG BEGIN" }
    /^##SDAG/ { next }
    n < words { sub(/^[^ ]+/, "w" ++n); print }
    END { print "##SDAG END" }' "$work/long.sdag" >"$out"
}
if [ -n "$long_lengths" ]; then
  echo
  printf "%-16s %-12s %9s %9s %9s %9s\n" "long input" parser cpu-s "base/it" messages "peak KiB"
  for g in $long_grammars; do
    [[ $g == treebank* ]] && [ -z "$treebank" ] && { echo "($g: no parser_treebank and parser_treebank_x in $bin)"; continue; }
    parsers_of "$g"
    for words in $long_lengths; do
      file=$files/long-$g-$words.sdag
      long_input "$g" "$words" "$file"
      run_alternating "$file" "long $g $words"
      [ -n "$keep" ] && cp "$work/run.0.out" "$files/long-$g-$words.out" && cp "$work/run.0.err" "$files/long-$g-$words.err"
      [ -n "$differs" ] && differing+=("long-$g-$words")
      timed_rows "$g-$words" "$g"
    done
  done
  echo "(one sentence of that many words; CPU seconds, medians of $runs runs alternating parsers, start-up taken off; base/it: the first parser's time over this one's)"
fi
# grammar_parser WHAT GRAMMAR DEST: the parser of this tree with GRAMMAR
# compiled in, copied to DEST.  One scratch build serves every grammar: the
# next one rebuilds only its tables.
grammar_parser() {
  echo "building the $1 parser of this tree ..."
  build_tree "$here" "$work/grammar-build" 3 parser -DPARSER_GRAMMAR="$2"
  cp "$work/grammar-build/parser" "$3"
}
# The right-recursion grammar and its input (see the head of this file).
right_recursion_section() {
  local dir=$work/right-recursion words file
  mkdir -p "$dir"
  printf '%s\n' '# A right recursion whose rest derives every length.' '0  AXIOM -> S' '0  S -> tA R tE' '0  S -> tW' \
    '0  R -> tU tV R M' '0  R ->' '0  M ->' '0  M -> tM M' >"$dir/right-recursion.kdg"
  grammar_parser right-recursion "$dir/right-recursion.kdg" "$dir/parser"
  progs=("$dir/parser")
  if [ -n "$base" ]; then
    base_dir=base-build/right-recursion build_base "right-recursion parser" 3 parser \
      -DPARSER_GRAMMAR="$dir/right-recursion.kdg"
  fi
  [ -z "$built" ] || progs=("$built/right-recursion/parser" "$dir/parser")
  startups right-recursion
  echo
  printf "%-16s %-12s %9s %9s %9s %9s\n" "right recursion" parser cpu-s "base/it" messages "peak KiB"
  for words in $rr_lengths; do
    file=$files/right-recursion-$words.sdag
    awk -v n="$words" 'BEGIN {
      print "##SDAG BEGIN"; print "w0 ( tA )"
      for (i = 1; i <= n; i++) print "w" i " ( tW )"
      print "w" n + 1 " ( tE tU tV tM )"; print "##SDAG END" }' >"$file"
    run_alternating "$file" "right recursion $words"
    [ -n "$keep" ] && cp "$work/run.0.out" "$files/right-recursion-$words.out" &&
      cp "$work/run.0.err" "$files/right-recursion-$words.err"
    [ -n "$differs" ] && differing+=("right-recursion-$words")
    timed_rows "rr-$words" right-recursion
  done
  echo "(one sentence: tA, that many words nothing derives, tE; CPU seconds, medians of $runs runs alternating parsers, start-up taken off)"
}
[ -z "$rr_lengths" ] || right_recursion_section
# Nested repairs: the grammar
#   AXIOM -> S   S -> tA L M tE   L -> tB L M   L -> tB   M -> tC M   M ->
# on the string "tA", n times "tC tB", "tE" (-string -nt -m n): every tB
# after the first is repaired, and the repairs' derivations nest, so that
# the forest has about n^2 instances.  The parser of this tree and that of
# revision $CHAIN_BASE (default 5746a56) are built with that grammar in
# scratch folders; per n of $CHAIN_LENGTHS (default 100 200 400 800 1600;
# "" for none): user + system CPU seconds (median of the runs, alternating
# the two), the base's time over this tree's, the error messages and the
# peak.  The two revisions repair differently: their outputs are not
# compared.  Beside each, the string that the repairs make,
# "tA tB tB", 2n - 2 times "tC", "tE" (spelled-n), which has no error and
# whose forest is about the size of the repaired one: what the forest of
# that text costs each revision without a recovery.
chain_bench() {
  local dir=$work/chain lengths=${CHAIN_LENGTHS-100 200 400 800 1600} n name rev
  [ -n "$lengths" ] || return 0
  mkdir -p "$dir"
  printf '0  AXIOM -> S\n0  S -> tA L M tE\n0  L -> tB L M\n0  L -> tB\n0  M -> tC M\n0  M ->\n' >"$dir/chain.kdg"
  echo
  grammar_parser nested-repairs "$dir/chain.kdg" "$dir/parser"
  base=${CHAIN_BASE:-5746a56} base_dir=chain/base build_base "nested-repairs parser" 3 parser \
    -DPARSER_GRAMMAR="$dir/chain.kdg"
  # Whole runs of the two, alternating, whose outputs differ.
  local -a progs=("$dir/base/parser" "$dir/parser") names=("$rev" "new")
  local run_options="-string -nt -m n" differ_ok=1
  printf "%-16s %-12s %9s %9s %9s %9s\n" "nested repairs" parser cpu-s "base/it" messages "peak KiB"
  for name in $(for n in $lengths; do echo "chain-$n spelled-$n"; done); do
    n=${name#*-}
    if [ "${name%%-*}" = chain ]; then
      awk -v n="$n" 'BEGIN { s = "tA"; for (k = 0; k < n; k++) s = s " tC tB"; print s " tE" }'
    else
      awk -v n="$n" 'BEGIN { s = "tA tB tB"; for (k = 0; k < 2 * n - 2; k++) s = s " tC"; print s " tE" }'
    fi >"$dir/$name.txt"
    run_alternating "$dir/$name.txt" "$name"
    timed_rows "$name" whole
  done
  echo "(one string of 2n + 2 terminals, its repaired text for spelled-n; CPU seconds of the whole run, medians of $runs runs alternating parsers; messages: those shown, at most 100)"
}
chain_bench
if [ ${#names[@]} -gt 1 ]; then
  if [ ${#differing[@]} -eq 0 ]; then
    echo "(outputs of every parser identical)"
  else
    echo "(outputs that differ from ${names[0]}'s, ${#differing[@]} files: ${differing[*]})"
  fi
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/usr/bin/env bash
# Peak memory of the parser on its input, whole process:
#   - 10^4, 10^5 and 10^6 unfolded-DAG sentences, clean (each parses) and
#     with a warning each (an unknown word beside a known one), -nt -m n:
#     the peak must not grow with the number of sentences;
#   - one huge sentence of 10 and 40 MB between two good ones, in every
#     language: an expression (-dag, refused past 8,190 words), a sentence
#     DAG of many words under -mis 100, and, with and without -mis 100, an
#     unfolded DAG on one line (each state a text of its own), a plain
#     sequence on one line and a sentence-DAG word with as many duplicate
#     alternatives (one pair: -mis 100 keeps it).  Under -mis the peak must
#     not grow with the sentence; without it, it grows in proportion, and
#     the time does too (no sentence of these is parsed: their terminals
#     make no sentence of the grammar, but the sentence DAG of many words,
#     which would be, is run under -mis alone);
#   - under -mis 100, at 10 and 100 MB, the shapes of shape() below.
# Per run: the sentences or bytes, the exit status, wall and CPU seconds and
# the peak resident KiB.  All inputs are generated, the same at every run.
#
#   parser_input_memory.sh <run_usage> <parser> [<other parser>]
set -eu
usage=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

udag() {  # sentences, warning (0 or 1)
  awk -v n="$1" -v w="$2" 'BEGIN {
    s = "##DAG BEGIN\n1 tPRO 2\n2 tV 3\n" (w ? "2 tZZ 3\n" : "") "##DAG END\n"
    for (k = 0; k < n; k++) printf "%s", s }'
}
refused() {  # kind, megabytes
  awk -v kind="$1" -v mb="$2" 'BEGIN {
    lim = mb * 1048576
    if (kind == "re") { print "tN tV"; unit = " ( tN tV | tZZ )" }
    else if (kind == "sdag") { print "##SDAG BEGIN\nshe ( tPRO ) sees ( tV )\n##SDAG END\n##SDAG BEGIN"; unit = " w ( tN tV tZZ )" }
    else if (kind == "word") { print "##SDAG BEGIN\nshe ( tPRO ) sees ( tV )\n##SDAG END\n##SDAG BEGIN"; printf "w ("; unit = " tN" }
    else if (kind == "string") { print "tPRO tV\n##DAG END"; unit = " tN" }
    if (kind == "udag") {
      print "##DAG BEGIN\n1 tPRO 2\n2 tV 3\n##DAG END\n##DAG BEGIN"
      for (b = 0; b < lim; b += length(u)) { u = s + 1 " tN " s + 2 " "; printf "%s", u; s++ }
    } else
      for (b = 0; b < lim; b += length(unit)) printf "%s", unit
    if (kind == "re") print "\ntPRO tV"
    else if (kind == "sdag" || kind == "word") print (kind == "word" ? " )" : "") "\n##SDAG END\n##SDAG BEGIN\nMary ( tPN ) sleeps ( tV )\n##SDAG END"
    else if (kind == "string") print "\n##DAG END\ntPN tV\n##DAG END"
    else print "\n##DAG END\n##DAG BEGIN\n1 tPN 2\n2 tV 3\n##DAG END" }'
}

# The shapes that -mis bounds by its records or leaves to their own size:
# an unfolded DAG whose targets run ahead of its sources, one whose syntax
# error past the bound keeps its rest, the same in a sentence DAG, a
# sentence-DAG word that is one text, a sentence-DAG word of distinct
# unknown names, and one unfolded-DAG transition of duplicate tokens or of
# distinct unknown words.
shape() {  # kind, megabytes
  awk -v kind="$1" -v mb="$2" 'BEGIN {
    lim = mb * 1048576
    udag = kind == "far" || kind == "syntax" || kind == "dups" || kind == "unknowns"
    print udag ? "##DAG BEGIN\n1 tPRO 2\n2 tV 3\n##DAG END\n##DAG BEGIN" : "##SDAG BEGIN\nshe ( tPRO ) sees ( tV )\n##SDAG END\n##SDAG BEGIN"
    if (kind == "syntax") { for (k = 1; k <= 200; k++) printf "%d tN %d ", k, k + 1; printf "201 tN tN " }
    else if (kind == "ssyntax") { for (k = 1; k <= 200; k++) printf "( tN ) "; printf ") " }
    else if (!udag) printf "w ( tN %s", (kind == "text" ? "x" : "")
    for (b = 0; b < lim; b += length(u)) {
      if (kind == "far") u = (s + 1) " tN " (2 * s + 7) " "
      else if (kind == "syntax") u = (s + 202) " tN " (s + 203) " "
      else if (kind == "dups") u = "1 tN 2 "
      else if (kind == "unknowns") u = "1 u" s " 2 "
      else if (kind == "ssyntax") u = "( tN ) "
      else if (kind == "text") u = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl"
      else u = " u" s
      printf "%s", u; s++
    }
    if (udag) print "\n##DAG END\n##DAG BEGIN\n1 tPN 2\n2 tV 3\n##DAG END"
    else print (kind == "ssyntax" ? "" : " )") "\n##SDAG END\n##SDAG BEGIN\nMary ( tPN ) sleeps ( tV )\n##SDAG END" }'
}

run() {  # parser, label, file, options...
  local prog=$1 label=$2 file=$3 status
  shift 3
  set +e
  "$usage" "$work/usage" "$prog" "$@" "$file" >/dev/null 2>&1
  status=$?
  set -e
  read -r wall user sys peak < "$work/usage"
  printf '%-50s %7s %8.2f %8.2f %10s\n' "$label" "$status" "$wall" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "$peak"
}

for prog in "$@"; do
  echo "parser $prog (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  printf '%-50s %7s %8s %8s %10s\n' input status wall_s cpu_s peak_KiB
  for n in 10000 100000 1000000; do
    for w in 0 1; do
      udag "$n" "$w" > "$work/in.udag"
      run "$prog" "udag $n sentences$([ "$w" = 1 ] && echo ", 1 warning each")" "$work/in.udag" -nt -udag
    done
  done
  for mb in 10 40; do
    refused re "$mb" > "$work/in.re"
    run "$prog" "-dag, one ${mb} MB expression" "$work/in.re" -nt -dag
    run "$prog" "-dag -mis 100, one ${mb} MB expression" "$work/in.re" -nt -dag -mis 100
    refused sdag "$mb" > "$work/in.sdag"
    run "$prog" "-sdag -mis 100, one ${mb} MB sentence" "$work/in.sdag" -nt -sdag -mis 100
    for shape in "udag -udag ${mb} MB unfolded DAG line" "string -string ${mb} MB plain sequence line" \
                 "word -sdag ${mb} MB word of duplicates"; do
      read -r kind language what <<< "$shape"
      refused "$kind" "$mb" > "$work/in.$kind"
      run "$prog" "$language, one $what" "$work/in.$kind" -nt "$language"
      run "$prog" "$language -mis 100, one $what" "$work/in.$kind" -nt "$language" -mis 100
    done
  done
  for mb in 10 100; do
    for one in "far -udag ${mb} MB unfolded DAG, targets ahead" "syntax -udag ${mb} MB unfolded DAG, error past the bound" \
               "ssyntax -sdag ${mb} MB sentence DAG, error past the bound" \
               "text -sdag ${mb} MB word of one text" "names -sdag ${mb} MB word of unknown names" \
               "dups -udag ${mb} MB transition of duplicate tokens" "unknowns -udag ${mb} MB transition of unknown words"; do
      read -r kind language what <<< "$one"
      shape "$kind" "$mb" > "$work/in.$kind"
      run "$prog" "$language -mis 100, one $what" "$work/in.$kind" -nt "$language" -mis 100
    done
  done
done

# An expression of nested parentheses (one word inside 5 and 10 million
# groups: 10 and 20 MB) between two good ones, -dag -m nu -mis 100: past
# 1,000 deep it is refused and read on without being kept, so the peak must
# not grow with the input.  Then the deepest expressions read whole: 1,000
# and 8,190 words each 1,000 groups deep (2 and 16 MB), whose tokens are all
# kept.
nested() {  # bytes of parentheses, or words of depth 1000 (with "words")
  awk -v n="$1" -v kind="${2:-}" 'BEGIN {
    print "tN tV"
    if (kind == "words") {
      left = right = ""
      for (k = 0; k < 1000; k++) { left = left "("; right = right ")" }
      for (w = 0; w < n; w++) printf "%stN%s", left, right
    } else {
      for (k = 0; k < n / 2; k++) printf "("
      printf "tN"
      for (k = 0; k < n / 2; k++) printf ")"
    }
    print "\ntPRO tV" }'
}
for prog in "$@"; do
  echo "parser $prog, nested parentheses (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  printf '%-50s %7s %8s %8s %10s\n' input status wall_s cpu_s peak_KiB
  for mb in 10 20; do
    nested $((mb * 1048576)) > "$work/in.re"
    run "$prog" "-dag -mis 100, ${mb} MB of nested parentheses" "$work/in.re" -nt -dag -m nu -mis 100
  done
  for words in 1000 8190; do
    nested "$words" words > "$work/in.re"
    run "$prog" "-dag, $words words each 1,000 groups deep" "$work/in.re" -nt -dag -m nu
  done
done

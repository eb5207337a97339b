#!/usr/bin/env bash
# A worked pipeline: plain sentences -> the tagger's word classes -> a
# sentence DAG whose alternatives carry the tagger's scores -> the parser's
# dependency lists.
#
#   examples/pipeline.sh [build folder] [sentences file]
#
# The build folder defaults to the one that holds both programs: build-demo/
# (made by `make demo`), else build/ (made by `make build` and `make check`).
# The sentences file holds one sentence per line, words separated by
# blanks.  Each word is given to the tagger as a line of its own (the model
# in examples/pipeline/model scores the feature "<word>_1"), with a
# "...EOS..." line after each sentence, which the tagger passes through.
# Every class that scores at least 0.5, and always the best one, becomes an
# alternative terminal of the word, annotated with its score; the parser
# weighs each alternative by the log10 of its annotation.
#
# The parser reads the sentence DAGs from a scratch file that is gone when
# the script ends, so its messages are given the sentences file's name and
# line instead: "sentences.txt, line 3: column 12: ..." is about the sentence
# of line 3, at column 12 of its sentence DAG, the line that the message
# shows.  The exit status is the parser's; a sentences file without a word
# gives no output and status 0.  Wrongly called (-h asks for the usage) or
# with a sentences file that cannot be read, the script says so and ends
# with 2; without the programs, with 1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage() {
  cat <<EOF
usage: $0 [build folder] [sentences file]

Tags the words of each sentence (one a line, words separated by blanks) and
prints the sentence DAGs built from their classes, then the parser's best
dependency list of each sentence.  The build folder holds the parser and
the tagger (default: build-demo/, else build/); the sentences default to
examples/pipeline/sentences.txt.
EOF
}
case ${1:-} in
  -h | --help) usage; exit 0 ;;
esac
if [ $# -gt 2 ]; then
  usage >&2
  exit 2
fi
build=${1:-}
if [ -n "$build" ]; then
  for program in tagger parser; do
    [ -x "$build/$program" ] && [ ! -d "$build/$program" ] || {
      echo "$0: no program $build/$program: name the build folder that holds the parser and the tagger" >&2
      exit 1
    }
  done
else
  for tree in "$here/../build-demo" "$here/../build"; do
    if [ -x "$tree/tagger" ] && [ -x "$tree/parser" ]; then
      build=$tree
      break
    fi
  done
  if [ -z "$build" ]; then
    echo "$0: neither build-demo/ nor build/ holds the parser and the tagger: run \`make demo\` first, or name the build folder" >&2
    exit 1
  fi
fi
sentences=${2:-$here/pipeline/sentences.txt}
if [ -d "$sentences" ] || ! [ -r "$sentences" ]; then
  echo "$0: cannot read the sentences file $sentences" >&2
  exit 2
fi
model=$here/pipeline/model
dict=$here/pipeline/dict.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One word per line for the tagger, and beside it the line of the sentences
# file that it comes from.
: >"$work/lines"
awk -v lines="$work/lines" '{
    for (i = 1; i <= NF; i++) { print $i; print NR >lines }
    print "...EOS..."; print NR >lines
  }' "$sentences" >"$work/words"
"$build/tagger" -m "$model" -d "$dict" -n 2 <"$work/words" >"$work/classes" 2>"$work/tagger.log" || {
  cat "$work/tagger.log" >&2
  exit 1
}
# Words are written as quoted forms, so that any character may appear in them.
# Each sentence takes three lines (its begin line, its words, its end line);
# the file "map" gives the sentences file's line of each of them.
paste -d '\t' "$work/lines" "$work/words" "$work/classes" | awk -F '\t' -v map="$work/map" '
  # A backslash before every backslash and double quote: one character at a
  # time, since what a backslash means in the replacement of gsub differs
  # between awks.
  function quote(w,   i, c, q) {
    q = ""
    for (i = 1; i <= length(w); i++) {
      c = substr(w, i, 1)
      if (c == "\\" || c == "\"") q = q "\\"
      q = q c
    }
    return "\"" q "\""
  }
  $2 == "...EOS..." { if (open) { print "\n##SDAG END"; print (++out) " " $1 >map } open = 0; next }
  {
    if (!open) {
      print "##SDAG BEGIN"; print (++out) " " $1 >map; print (++out) " " $1 >map; open = 1
    } else printf " "
    n = split($3, classes, " ")
    printf "%s (", quote($2)
    for (i = 1; i <= n; i++) {
      split(classes[i], cs, ":")
      if (i == 1 || cs[2] >= 0.5) printf " %s [|%s|]", cs[1], cs[2]
    }
    printf " )"
  }' >"$work/sentences.sdag"
touch "$work/map"
# No word, no sentence: nothing to print.
[ -s "$work/sentences.sdag" ] || exit 0

echo "---- the sentence DAGs built from the tagger's classes:"
sed 's/^/    /' "$work/sentences.sdag"
echo "---- the parser's best dependency list of each sentence:"
status=0
"$build/parser" -sdag -nt -m nu -n 1 "$work/sentences.sdag" 2>"$work/parser.log" || status=$?
# The parser's messages, with the sentences file's name and lines.
awk -v dag="$work/sentences.sdag" -v name="$sentences" '
  FNR == NR { line[$1] = $2; next }
  function input_line(n) { return (n in line) ? line[n] : n }
  index($0, dag ", line ") == 1 {
    rest = substr($0, length(dag ", line ") + 1)
    n = rest + 0
    rest = substr(rest, length(n "") + 1)
    if (match(rest, /starting at line [0-9]+ /)) {
      m = substr(rest, RSTART + 17, RLENGTH - 18) + 0
      rest = substr(rest, 1, RSTART + 16) input_line(m) substr(rest, RSTART + RLENGTH - 1)
    }
    print name ", line " input_line(n) rest
    next
  }
  index($0, dag ":") == 1 { print name substr($0, length(dag) + 1); next }
  { print }' "$work/map" "$work/parser.log" >&2
exit $status

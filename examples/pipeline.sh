#!/usr/bin/env bash
# A worked pipeline: plain sentences -> the tagger's word classes -> a
# sentence DAG whose alternatives carry the tagger's scores -> the parser's
# dependency lists.
#
#   examples/pipeline.sh [build folder] [sentences file]
#
# The sentences file holds one sentence per line, words separated by
# blanks.  Each word is given to the tagger as a line of its own (the model
# in examples/pipeline/model scores the feature "<word>_1"), with a
# "...EOS..." line after each sentence, which the tagger passes through.
# Every class that scores at least 0.5, and always the best one, becomes an
# alternative terminal of the word, annotated with its score; the parser
# weighs each alternative by the log10 of its annotation.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
sentences=${2:-$here/pipeline/sentences.txt}
model=$here/pipeline/model
dict=$here/pipeline/dict.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk '{ for (i = 1; i <= NF; i++) print $i; print "...EOS..." }' "$sentences" >"$work/words"
"$build/tagger" -m "$model" -d "$dict" -n 2 <"$work/words" >"$work/classes" 2>"$work/tagger.log" || {
  cat "$work/tagger.log" >&2
  exit 1
}
# Words are written as quoted forms, so that any character may appear in them.
paste -d '\t' "$work/words" "$work/classes" | awk -F '\t' '
  function quote(w) { gsub(/\\/, "\\\\", w); gsub(/"/, "\\\"", w); return "\"" w "\"" }
  $1 == "...EOS..." { if (open) print "\n##SDAG END"; open = 0; next }
  {
    if (!open) { print "##SDAG BEGIN"; open = 1 } else printf " "
    n = split($2, classes, " ")
    printf "%s (", quote($1)
    for (i = 1; i <= n; i++) {
      split(classes[i], cs, ":")
      if (i == 1 || cs[2] >= 0.5) printf " %s [|%s|]", cs[1], cs[2]
    }
    printf " )"
  }' >"$work/sentences.sdag"

echo "---- the sentence DAGs built from the tagger's classes:"
sed 's/^/    /' "$work/sentences.sdag"
echo "---- the parser's best dependency list of each sentence:"
"$build/parser" -sdag -nt -m nu -n 1 "$work/sentences.sdag"

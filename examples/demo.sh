#!/usr/bin/env bash
# Runs the programs of a build on the shipped examples and shows, for each
# step, the command, its input and what it prints.
set -u
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/.." || exit 1
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT

step() {
  echo
  echo "==== $1"
}
show_input() {
  echo "---- input ($1):"
  sed 's/^/    /' "$1"
}
run() {
  echo "---- \$ $*"
  "$@"
  local status=$?
  echo "---- exit status $status"
}

step "parser: the two best dependency lists of each sentence of a sentence DAG file"
show_input examples/sentences/sentences.sdag
echo "---- columns: word position, word, governor's position, governor's word, the word's terminal,"
echo "     the governor's terminal, and the right-hand position that links the word to its governor"
echo "     (the root is its own governor, with position 0); '# lp=' is the tree's log10 probability"
run "$build/parser" -sdag -nt -m nu -n 2 examples/sentences/sentences.sdag

step "parser: the forest of an ambiguous sentence (two analyses): its signature, then the forest as XML"
show_input examples/sentences/ambiguous.sdag
run "$build/parser" -sdag -nt -m ix examples/sentences/ambiguous.sdag

step "tagger: the two best classes of each line, with a two-class model (NOUN, VERB)"
show_input examples/tagger/input.txt
echo "---- \$ $build/tagger -m examples/tagger/model -d examples/tagger/dict.txt -n 2 < examples/tagger/input.txt"
"$build/tagger" -m examples/tagger/model -d examples/tagger/dict.txt -n 2 <examples/tagger/input.txt 2>"$trace"
status=$?
echo "---- exit status $status"
echo "---- the model loader's trace (standard error):"
sed 's/^/    /' "$trace"

step "pipeline: the tagger's word classes become a sentence DAG that the parser reads (examples/pipeline.sh)"
show_input examples/pipeline/sentences.txt
bash examples/pipeline.sh "$build"

step "parser: the usage text (parser --help)"
"$build/parser" --help 2>&1 | sed 's/^/    /'

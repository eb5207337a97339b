#!/usr/bin/env bash
# Runs the programs of a build on the shipped examples and shows what they print.
set -u
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/.." || exit 1

echo "== parser --help"
"$build/parser" --help
echo "(exit status $?)"

echo
echo "== parser -sdag -nt -m nu -n 2 examples/sentences/sentences.sdag"
echo "   (the two best dependency lists of each sentence)"
"$build/parser" -sdag -nt -m nu -n 2 examples/sentences/sentences.sdag
echo "(exit status $?)"

echo
# ---- tagger: a two-class model (NOUN, VERB) over uni- to trigram features
if [ -x "$build/tagger" ]; then
  echo "== tagger -m examples/tagger/model -d examples/tagger/dict.txt -n 2 < examples/tagger/input.txt"
  "$build/tagger" -m examples/tagger/model -d examples/tagger/dict.txt -n 2 <examples/tagger/input.txt
  echo "(exit status $?)"
fi

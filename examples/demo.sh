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
echo "   (the two best dependency lists of each sentence; needs the sentence readers)"
"$build/parser" -sdag -nt -m nu -n 2 examples/sentences/sentences.sdag
echo "(exit status $?)"

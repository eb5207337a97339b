#!/usr/bin/env bash
# Configures a scratch build whose PARSER_GRAMMAR names no file: the
# configuration must fail and say which file is missing.
set -u
cmake=$1
source_dir=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$cmake" -S "$source_dir" -B "$dir/build" -DBUILD_TESTING=OFF -DPARSER_GRAMMAR="$dir/none.kdg" >"$dir/out" 2>&1
status=$?
if [ $status -eq 0 ]; then echo "the configuration succeeded"; exit 1; fi
# CMake folds long messages: compare with the blanks and newlines squeezed.
said=$(tr -s ' \n' '  ' <"$dir/out")
expected="PARSER_GRAMMAR: the grammar source $dir/none.kdg does not exist"
case $said in
  *"$expected"*) exit 0 ;;
  *) echo "no message \"$expected\" in:"; cat "$dir/out"; exit 1 ;;
esac

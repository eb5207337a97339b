#!/usr/bin/env bash
# The worked pipeline (tagger classes -> sentence DAG -> dependency lists)
# prints what it printed when its output was checked by hand.
set -u
parser=$1
tagger=$2
source_dir=$3
# The pipeline takes a build folder: one with the two programs under test.
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
ln -s "$parser" "$build/parser"
ln -s "$tagger" "$build/tagger"
bash "$source_dir/examples/pipeline.sh" "$build" >"$build/out" || { echo "the pipeline failed"; exit 1; }
diff "$source_dir/tests/examples/pipeline.expected" "$build/out"

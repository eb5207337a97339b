#!/usr/bin/env bash
# The worked pipeline (tagger classes -> sentence DAG -> dependency lists)
# prints what it printed when its output was checked by hand.
set -u
build=$1
source_dir=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
bash "$source_dir/examples/pipeline.sh" "$build" >"$out" || { echo "the pipeline failed"; exit 1; }
diff "$source_dir/tests/examples/pipeline.expected" "$out"

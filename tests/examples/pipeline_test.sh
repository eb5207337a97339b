#!/usr/bin/env bash
# The worked pipeline (tagger classes -> sentence DAG -> dependency lists)
# prints what it printed when its output was checked by hand.
set -u
# The tagger ends without freeing its model (it exits straight after the
# last line), so leak reports of a sanitizer build say nothing about it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
build=$1
source_dir=$2
# The tagger ends without freeing its model (it exits straight after the
# last line), so leak reports of a sanitizer build say nothing about it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
bash "$source_dir/examples/pipeline.sh" "$build" >"$out" || { echo "the pipeline failed"; exit 1; }
diff "$source_dir/tests/examples/pipeline.expected" "$out"

#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build, each for a set time, in parallel.
#
#   fuzz/run.sh BUILD SECONDS [TARGET...]
#
# TARGET is a name such as parser_sdag (all the targets of the build when
# none is given).  Each target starts from its seeds: the committed corpus
# fuzz/corpus/<target>/ and the inputs of the examples and tests that suit
# it, gathered into BUILD/fuzz-work/seeds/<target>/; what it finds worth
# keeping goes into BUILD/fuzz-work/corpus/<target>/, which later runs start
# from too.  A run first executes every input it starts from, then mutates
# for SECONDS.  It fails on a crash, a sanitizer report, a leak on a road
# that returned (fuzz/fuzz_support.h), an input that runs over 10 s or a
# memory use over 2 GB; the input is kept as BUILD/fuzz-work/artifacts/
# <target>/<kind>-<hash> and the end of the report printed.
#
# Environment: FUZZ_JOBS targets at a time (default: the number of cores);
# FUZZ_SEED a fixed seed for libFuzzer's mutations (default: random);
# FUZZ_RUNS=N ends a target after N executions too (whichever comes first,
# N or SECONDS; in fork mode counted over all its children);
# FUZZ_CORPUS_ONLY=1 executes the inputs and does not mutate;
# FUZZ_PARSER_VTO the CPU time-out of each sentence of the parser targets,
# in seconds (default 1; 0.003 makes it land in every phase); FUZZ_WORK
# another folder for the seeds, corpora, artifacts and logs; FUZZ_FORK=N
# runs each target in libFuzzer's fork mode: N child processes fuzz and
# are replaced when they end.  A child's out-of-memory ends that child
# only (its input is kept as an oom- artifact and counted, the run goes
# on), so that a target whose exit roads leave their blocks behind (a
# build without AddressSanitizer, see fuzz/fuzz_support.h) can run for
# long; a crash or an input over 10 s still ends the run.  Run an oom-
# input alone to tell an input over the limit from that pile-up.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$1
seconds=$2
shift 2
work=${FUZZ_WORK:-$build/fuzz-work}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/fuzz/fuzz_*; do
    [ -x "$exe" ] && targets+=("$(basename "$exe" | sed 's/^fuzz_//')")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz/run.sh: no fuzz targets in $build/fuzz" >&2
  exit 2
fi

# The two header bytes of a parser target's input (parser_input.cpp): the
# map's letters, the options.  Each example or test input becomes one seed
# per header, so that every letter and option starts from real sentences:
# n; nu -n 3; nx; nX; nd -td; nF -pp; nt; ne; nw; nux -digits tN; -ptn.
parser_headers=('\000\000' '\001\020' '\002\000' '\004\000' '\010\004' '\020\001' '\040\000' '\100\000'
                '\200\000' '\003\010' '\000\002')

# Copies a parser input into the seeds once per header.
parser_seed() {
  local f=$1 dir=$2 h
  [ -f "$f" ] || return 0
  for h in "${!parser_headers[@]}"; do
    { printf "${parser_headers[$h]}"; cat "$f"; } > "$dir/$(basename "$(dirname "$f")")_$(basename "$f")_h$h"
  done
}

# Packs a test's model folder with one gzip file of saved samples in it.
model_seed_with() {
  local model=$1 gz=$2 as=$3 out=$4 tmp
  tmp=$(mktemp -d)
  cp "$model"/* "$tmp"/
  cp "$gz" "$tmp/$as"
  bash "$here/pack_model.sh" "$tmp" > "$out"
  rm -rf "$tmp"
}

# The inputs of the examples and tests that each target starts from,
# besides its committed corpus.
gather_seeds() {
  local t=$1 dir="$work/seeds/$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$here/corpus/$t"/* "$dir"/ 2>/dev/null
  local f
  case $t in
    parser_sdag)
      for f in "$root"/examples/sentences/*.sdag "$root"/tests/data/parser/*.sdag "$root"/tests/cli/parser/*/in.sdag; do
        parser_seed "$f" "$dir"
      done ;;
    parser_udag)
      for f in "$root"/tests/cli/parser/*/*.dag "$root"/tests/cli/parser/*/in.udag "$root"/tests/cli/parser/udag_repairs_two_files/b.txt; do
        parser_seed "$f" "$dir"
      done ;;
    parser_re)
      for f in "$root"/tests/cli/parser/*/in.re; do
        parser_seed "$f" "$dir"
      done ;;
    parser_string)
      for f in "$root"/tests/cli/parser/string_stdin/stdin "$root"/examples/pipeline/sentences.txt; do
        parser_seed "$f" "$dir"
      done ;;
    grammar_source)
      cp "$root"/examples/grammar/*.kdg "$dir"/ ;;
    tagger_dictionary)
      cp "$root"/examples/tagger/dict.txt "$dir"/tagger_dict.txt
      cp "$root"/examples/pipeline/dict.txt "$dir"/pipeline_dict.txt ;;
    tagger_lines)
      cp "$root"/examples/tagger/input.txt "$dir"/tagger_input.txt ;;
    tagger_model)
      local m
      for m in examples/tagger/model examples/pipeline/model tests/data/clf/model tests/data/clf/stump \
               tests/data/parm/lin tests/data/parm/poly; do
        bash "$here/pack_model.sh" "$root/$m" > "$dir/$(echo "$m" | tr / _)"
      done
      # Gzip streams as bytes, sound and damaged, for mutations to damage
      # further: the saved samples of a test model, and the gzip files of
      # the tagger's end-to-end cases.
      bash "$here/pack_model.sh" -Z sv.txt "$root/tests/data/clf/model" > "$dir/tests_data_clf_model_gzip_bytes"
      local c
      for c in damaged_gzip_data gzip_trailing_data; do
        for f in "$root/tests/cli/tagger/$c"/*.gz; do
          [ -f "$f" ] && model_seed_with "$root/tests/cli/tagger/$c/m" "$f" sv.gz "$dir/${c}_$(basename "$f")"
        done
      done ;;
  esac
}

run_target() {
  local t=$1 exe="$build/fuzz/fuzz_$1"
  local corpus="$work/corpus/$t" artifacts="$work/artifacts/$t" log="$work/logs/$t.log"
  mkdir -p "$corpus" "$artifacts"
  local mode=(-max_total_time="$seconds")
  [ "${FUZZ_CORPUS_ONLY:-0}" = 1 ] && mode=(-runs=0)
  [ -n "${FUZZ_SEED:-}" ] && mode+=(-seed="$FUZZ_SEED")
  [ -n "${FUZZ_RUNS:-}" ] && [ "${FUZZ_CORPUS_ONLY:-0}" != 1 ] && mode+=(-runs="$FUZZ_RUNS")
  [ -n "${FUZZ_FORK:-}" ] && [ "${FUZZ_CORPUS_ONLY:-0}" != 1 ] && mode+=(-fork="$FUZZ_FORK" -ignore_ooms=1 -ignore_timeouts=0 -ignore_crashes=0)
  # glibc's malloc keeps what is freed instead of trimming the heap and
  # unmapping large blocks at every execution: a parser run allocates and
  # frees its tables afresh, and those system calls cost it more than half
  # of its time in a build without AddressSanitizer (whose allocator
  # ignores these settings).
  # -entropic=0: libFuzzer's default schedule weighs every corpus input by
  # the rarity of its features, and with the parser's tens of thousands of
  # features that bookkeeping took some 60% of a parser target's time.
  GLIBC_TUNABLES=${GLIBC_TUNABLES:-glibc.malloc.trim_threshold=1073741824:glibc.malloc.mmap_threshold=33554432:glibc.malloc.top_pad=67108864} \
  ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=64:malloc_context_size=20 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$exe" "${mode[@]}" -entropic=0 -timeout=10 -rss_limit_mb=2048 -detect_leaks=0 -close_fd_mask=3 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$work/seeds/$t" > "$log" 2>&1
  echo $? > "$work/logs/$t.status"
}

mkdir -p "$work/logs"
for t in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$t" ]; then
    echo "fuzz/run.sh: no target fuzz_$t in $build/fuzz" >&2
    exit 2
  fi
  gather_seeds "$t"
  rm -f "$work/logs/$t.status"
done

echo "fuzzing ${#targets[@]} targets, ${seconds} s each, $jobs at a time"
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
wait

failed=0
for t in "${targets[@]}"; do
  log="$work/logs/$t.log"
  status=$(cat "$work/logs/$t.status" 2>/dev/null || echo "?")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  # Fork mode: the parent's last line of totals ("#N: cov: ...") counts
  # the executions of all its children, and their ends by out-of-memory.
  if [ -n "${FUZZ_FORK:-}" ] && [ "${FUZZ_CORPUS_ONLY:-0}" != 1 ]; then
    runs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -1)
    ooms=$(sed -n 's/^#[0-9]*: cov:.* oom\/timeout\/crash: \([0-9]*\)\/.*/\1/p' "$log" | tail -1)
    runs="${runs:-?} (${ooms:-0} children out of memory)"
  fi
  size=$(ls "$work/corpus/$t" | wc -l)
  if [ "$status" = 0 ]; then
    printf '%-20s ok      %10s executions, corpus %s\n' "$t" "${runs:-?}" "$size"
  else
    failed=1
    printf '%-20s FAILED  status %s, %s executions; log %s\n' "$t" "$status" "${runs:-?}" "$log"
    grep -E "^==[0-9]+==ERROR|SUMMARY|runtime error|Test unit written|ALARM|timeout after|out-of-memory|fuzz_support|parser_input" "$log" | head -20
    grep -E "^    #[0-9]+ " "$log" | head -15
  fi
done
exit $failed

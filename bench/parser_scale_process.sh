#!/usr/bin/env bash
# Whole-process benchmark of the parser built with the scale grammar
# (parser_scale), on sentences sampled from that grammar (seeded), each word
# with 1 to 4 terminals.
#
# Per file of 10, 20 and 40-word sentences: sentences per second (wall
# clock, start-up included), peak resident memory (/usr/bin/time), and the
# time per phase summed from the parser's own timing lines (user CPU time in
# whole milliseconds per line, so only the sums over many sentences mean
# anything; bench_earley times the phases in process).  Then the peak
# resident memory after 10 and after 1,000 sentences, both for the first
# sentences of the sample and for the same 10 sentences over and over.
#
#   parser_scale_process.sh <folder of parser_scale, scale_sampler, scale.kdg>
set -eu
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The first `count` sentences of exactly `words` words of a sentence file.
pick() {
  awk -v words="$2" -v count="$3" '
    /^##SDAG BEGIN/ { n = 0; s = $0 "\n"; next }
    /^##SDAG END/   { if (n == words && taken < count) { printf "%s%s\n", s, $0; taken++ } next }
    { n++; s = s $0 "\n" }' "$1"
}
# The first `count` sentences of a sentence file.
first() {
  awk -v count="$2" '/^##SDAG BEGIN/ { k++ } k <= count { print }' "$1"
}

# Runs a parser on a sentence file with -ptn and the timing lines; sets
# wall, cpu, peak_kb, sentences, parsed and the per-sentence phase times.
run() {
  local prog=$1 file=$2
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$prog" -t -sdag -ptn "$file" >"$work/out" 2>"$work/err" || true
  read -r wall user sys peak_kb < <(tail -n 1 "$work/time")
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  sentences=$(grep -c '^##SDAG BEGIN' "$file" || true)
  parsed=$(grep -c 'S=1,' "$work/out" || true)
  phases=$(awk -v n="$sentences" '
    match($0, /\(([0-9]+)ms\)$/) {
      ms = substr($0, RSTART + 1, RLENGTH - 4) + 0
      if ($0 ~ /Basic|End Lexicalizer|Check RHS|Dynamic Set/) lex += ms
      else if ($0 ~ /Earley Recognizer/) rec += ms
      else if ($0 ~ /Earley Reducer/) red += ms
      else if ($0 ~ /Earley Parser/) forest += ms
      else if ($0 ~ /Scanner/) scan += ms
    }
    END { if (n == 0) n = 1; printf "%9.3f %9.3f %9.3f %9.3f %9.3f", scan / n, lex / n, rec / n, red / n, forest / n }' "$work/err")
}

"$bin/scale_sampler" "$bin/scale.kdg" "$work/all.sdag" 8000 29 2>/dev/null
printf '' >"$work/empty.sdag"

echo "parser_scale, whole process (load: $(cut -d' ' -f1-3 /proc/loadavg))"
run "$bin/parser_scale" "$work/empty.sdag"
echo "start-up on an empty input: ${wall} s wall, ${cpu} s CPU, peak RSS ${peak_kb} KB"
printf '%-6s %9s %6s %9s %8s %7s %9s | ms per sentence: %6s %9s %9s %9s %9s\n' words sentences parsed sent/s wall_s cpu_s peak_KB \
  read lex rec red forest
for spec in "10 100" "20 50" "40 20"; do
  set -- $spec
  pick "$work/all.sdag" "$1" "$2" >"$work/w$1.sdag"
  run "$bin/parser_scale" "$work/w$1.sdag"
  rate=$(awk -v n="$sentences" -v w="$wall" 'BEGIN { printf "%.1f", (w > 0 ? n / w : 0) }')
  printf '%-6s %9s %6s %9s %8s %7s %9s | %s\n' "$1" "$sentences" "$parsed" "$rate" "$wall" "$cpu" "$peak_kb" "$phases"
done

echo "memory: peak RSS after 10 and after 1,000 sentences"
first "$work/all.sdag" 10 >"$work/m10.sdag"
first "$work/all.sdag" 1000 >"$work/m1000.sdag"
for k in $(seq 100); do cat "$work/m10.sdag"; done >"$work/r1000.sdag"
run "$bin/parser_scale" "$work/m10.sdag"
p10=$peak_kb
run "$bin/parser_scale" "$work/m1000.sdag"
p1000=$peak_kb
echo "  first 10 / first 1,000 sampled sentences: $p10 KB / $p1000 KB ($parsed parsed, $wall s)"
run "$bin/parser_scale" "$work/r1000.sdag"
echo "  the same 10 sentences 100 times over:      $p10 KB / $peak_kb KB ($parsed parsed, $wall s)"
# Each of the first 1,000 in a process of its own: the peak a single
# sentence needs, which one process running all 1,000 should not exceed.
mkdir "$work/one"
awk -v dir="$work/one" '/^##SDAG BEGIN/ { k++ } { print > (dir "/" k ".sdag") } /^##SDAG END/ { close(dir "/" k ".sdag") }' "$work/m1000.sdag"
single=0
for f in "$work"/one/*.sdag; do
  /usr/bin/time -f '%M' -o "$work/time" "$bin/parser_scale" -nt -sdag -ptn "$f" >/dev/null 2>&1 || true
  kb=$(tail -n 1 "$work/time")
  if [ "$kb" -gt "$single" ]; then single=$kb; fi
done
echo "  largest peak of one of the first 1,000 sentences alone: $single KB"
awk -v a="$p10" -v b="$p1000" -v c="$peak_kb" -v m="$single" 'BEGIN { printf "  growth: %+.1f%% (first 1,000; %+.1f%% over their largest alone), %+.1f%% (10 repeated)\n", 100 * (b - a) / a, 100 * (b - m) / m, 100 * (c - a) / a }'


#!/usr/bin/env bash
# Whole-process benchmark of the tagger on a synthetic model:
#   4,725 one-versus-rest linear classifiers sharing one kernel (inverted
#   index road), 2,000,000 weights in all, a 500,000-entry dictionary
#   (20,000 words x 25 positions), 100,000 input lines of 25 words.
# Prints load time, lines per second and peak resident memory.  The inputs
# are generated deterministically (fixed awk seed) into a scratch folder.
#   tagger_bench.sh <tagger> [lines]
set -eu
tagger=$1
lines=${2:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nclf=4725 nweights=2000000 nwords=20000 npos=25

mkdir -p "$work/m"
awk -v nclf=$nclf -v nw=$nweights -v nf=$((nwords * npos)) -v dir="$work/m" 'BEGIN {
  srand(1)
  parm = dir "/morka.parm"
  print "field f0 { type = bsparse }" > parm
  print "kernel k0 { type = linear fields = {f0} weights = {1} }" > parm
  per = int(nw / nclf)
  for (c = 0; c < nclf; c++) {
    printf "supervisor s%d { p = C%d clf = c%d }\n", c, c, c > parm
    printf "classifier c%d { weights = {1} bias = %.3f kernels = {k0} vecfile = {c%d.parm} }\n", c, -2 + rand(), c > parm
    f = dir "/c" c ".parm"
    printf "vector w { type = weight field = 0" > f
    for (k = 0; k < per; k++) printf " %d = %.4f", int(rand() * nf), rand() - 0.5 > f
    print " }" > f
    close(f)
  }
}'
awk -v nwords=$nwords -v npos=$npos 'BEGIN {
  for (w = 0; w < nwords; w++) for (p = 1; p <= npos; p++) printf "%d w%d_%d\n", w * npos + p - 1, w, p
}' >"$work/dict.txt"
awk -v n=$lines -v nwords=$nwords -v npos=$npos 'BEGIN {
  srand(2)
  for (i = 0; i < n; i++) {
    for (p = 0; p < npos; p++) printf "%sw%d", p ? " " : "", int(rand() * nwords)
    printf "\n"
  }
}' >"$work/input.txt"

size=$(du -sb "$work/m" | cut -f1)
echo "model files: $((size / 1024)) KiB; dictionary $(($(stat -c %s "$work/dict.txt") / 1024)) KiB"
/usr/bin/time -f "%e s wall, %M KiB peak" "$tagger" -v -m "$work/m" -d "$work/dict.txt" -n 3 \
  <"$work/input.txt" >/dev/null 2>"$work/err" || { tail -5 "$work/err"; exit 1; }
grep -E "Loading Time|Total instances|Average" "$work/err"
tail -1 "$work/err"
awk '/Total instances/ {n = $3} / Total time/ {t = $3; sub(",", "", t)} END {
  if (t > 0) printf "decoding: %.0f lines per second\n", n / (t / 1e6) }' "$work/err"

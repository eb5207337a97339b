#!/usr/bin/env bash
# Whole-process benchmark of the tagger on two synthetic models:
#   pos    49 one-versus-rest linear classifiers over 190,000 n-gram features,
#          about 960,000 weights in text vector files (ascending indexes,
#          " index=value" pairs as the library saves them), a 190,000-entry
#          n-gram dictionary and 25,000 input lines of 7 words: the size of a
#          part-of-speech model, where loading dominates the run;
#   wide   4,725 classifiers sharing one kernel, 2,000,000 weights in all, a
#          500,000-entry dictionary (20,000 words x 25 positions) and 100,000
#          input lines of 25 words.
# Both go the inverted-index road.  For each case and each tagger it prints
# the median over the runs of the load time, the lines per second after load
# (the tagger's own -v report) and the peak resident memory, and checks that
# every tagger printed the same bytes.
#
# Peer: on the pos case, liblinear's predict program (liblinear-predict, of
# Debian's liblinear-tools) runs beside the taggers, in the same rounds, on
# the same model written in liblinear's model format (the 49 classes, their
# weights and biases) and on the same lines written as liblinear feature
# vectors (the n-grams that the tagger finds in its dictionary for each
# line, the "...EOS..." lines left out): the same scoring work.  The bench
# prints the ratio of each tagger's whole run to liblinear-predict's, and how
# many lines both rank first the same class.  liblinear is only this peer:
# nothing builds or tests with it, and without liblinear-predict on the PATH
# the column is skipped.
#
#   tagger_bench.sh [-b REV] [-r RUNS] [-l LINES] [-c CASES] [-k DIR] <tagger>
#     -b REV    also build the tagger of commit REV (Release, in a scratch
#               worktree of this repository) and run it beside <tagger>
#     -r RUNS   runs per tagger and case, alternating taggers (default 5)
#     -l LINES  input lines of the wide case (default 100000)
#     -c CASES  "pos", "wide" or "pos wide" (default both)
#     -k DIR    keep the generated inputs in DIR and reuse them when there
# The inputs are generated deterministically (fixed awk seeds) into a
# scratch folder that is removed at the end (see -k).
set -eu
base= runs=5 wide_lines=100000 cases="pos wide" keep=
while getopts "b:r:l:c:k:" o; do
  case $o in
    b) base=$OPTARG ;;
    r) runs=$OPTARG ;;
    l) wide_lines=$OPTARG ;;
    c) cases=$OPTARG ;;
    k) keep=$OPTARG ;;
    *) echo "usage: $0 [-b REV] [-r RUNS] [-l LINES] [-c CASES] [-k DIR] <tagger>" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { echo "usage: $0 [-b REV] [-r RUNS] [-l LINES] [-c CASES] [-k DIR] <tagger>" >&2; exit 2; }
new=$(readlink -f "$1")
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/base_build.sh
. "$here/bench/base_build.sh"

taggers=("$new")
names=("new")
if [ -n "$base" ]; then
  build_base tagger 2 tagger
  taggers=("$work/base-build/tagger" "$new")
  names=("base $rev" "new")
fi

# ---------------------------------------------------------------- pos case
make_pos() {
  local d=${keep:-$work}/pos
  if [ -n "$keep" ] && [ -f "$d/input.txt" ]; then echo "$d/m $d/dict.txt $d/input.txt"; return; fi
  mkdir -p "$d/m"
  # Words follow a skewed law (rand()^3), so that n-grams repeat as in text.
  awk -v nwords=8000 -v npos=7 -v nfeat=190000 -v lines=25000 -v dir="$d" 'BEGIN {
    srand(3)
    dict = dir "/dict.txt"
    n = 0
    for (w = 0; w < nwords && n < nfeat; w++)
      for (p = 1; p <= npos && n < nfeat; p++) { s = "w" w "_" p; seen[s] = 1; printf "%d %s\n", n++, s > dict }
    while (n < nfeat) {
      for (p = 1; p <= npos; p++) word[p] = "w" int(nwords * rand() ^ 3)
      for (p = 2; p <= npos && n < nfeat; p++) {
        s = word[p - 1] "_" (p - 1) " " word[p] "_" p
        if (!(s in seen)) { seen[s] = 1; printf "%d %s\n", n++, s > dict }
        if (p > 2) {
          s = word[p - 2] "_" (p - 2) " " s
          if (!(s in seen) && n < nfeat) { seen[s] = 1; printf "%d %s\n", n++, s > dict }
        }
      }
    }
    close(dict)
    srand(4)
    inp = dir "/input.txt"
    for (i = 0; i < lines; i++) {
      for (p = 1; p <= npos; p++) printf "%sw%d", (p > 1 ? " " : ""), int(nwords * rand() ^ 3) > inp
      printf "\n" > inp
      if (i % 40 == 39) print "...EOS..." > inp
    }
    close(inp)
  }'
  awk -v nclf=49 -v nfeat=190000 -v per=19600 -v dir="$d/m" 'BEGIN {
    srand(5)
    parm = dir "/morka.parm"
    print "# part-of-speech model: one kernel, one classifier per tag" > parm
    print "field f0 { type = bsparse }" > parm
    print "kernel k0 { type = linear fields = {f0} weights = {1} }" > parm
    for (c = 0; c < nclf; c++) {
      printf "supervisor s%d { p = T%d clf = c%d }\n", c, c, c > parm
      printf "classifier c%d { weights = {1} bias = %.6g kernels = {k0} vecfile = {c%d.parm} }\n", c, rand() - 0.8, c > parm
      f = dir "/c" c ".parm"
      printf "vector w {  maxindex=%d type=weight field=0", nfeat > f
      # about `per` ascending indexes out of nfeat, values of several magnitudes
      for (i = 0; i < nfeat; i++)
        if (rand() * nfeat < per) printf " %d=%g", i, (rand() - 0.5) * 10 ^ -int(rand() * 4) > f
      print " }" > f
      close(f)
    }
  }'
  echo "$d/m $d/dict.txt $d/input.txt"
}

# The pos model and lines for liblinear-predict, beside the tagger's files:
# ll.model (class k is label k, feature i of the tagger is liblinear's i + 1,
# the biases in the bias row) and ll.input (label 0, then the features of
# the line, ascending, value 1).
make_liblinear() {
  local d=$1
  [ -f "$d/ll.input" ] && return
  awk -v nclf=49 -v nfeat=190000 -v dir="$d/m" 'BEGIN {
    parm = dir "/morka.parm"
    while ((getline line < parm) > 0) {
      if (line !~ /^classifier /) continue
      n = split(line, a, " ")
      c = substr(a[2], 2)
      for (i = 1; i < n; i++) if (a[i] == "bias") bias[c] = a[i + 2]
    }
    close(parm)
    for (c = 0; c < nclf; c++) {
      f = dir "/c" c ".parm"
      while ((getline line < f) > 0) {
        n = split(line, a, " ")
        for (i = 1; i <= n; i++)
          if (a[i] ~ /^[0-9]+=/) { split(a[i], kv, "="); w[kv[1] + 1, c] = kv[2] }
      }
      close(f)
    }
    out = dir "/../ll.model"
    print "solver_type L2R_L2LOSS_SVC_DUAL" > out
    print "nr_class " nclf > out
    labels = "label"
    for (c = 0; c < nclf; c++) labels = labels " " c
    print labels > out
    print "nr_feature " nfeat > out
    print "bias 1" > out
    print "w" > out
    for (i = 1; i <= nfeat + 1; i++) {
      row = ""
      for (c = 0; c < nclf; c++) {
        if (i > nfeat) v = bias[c]
        else if ((i, c) in w) v = w[i, c]
        else v = 0
        row = row v " "
      }
      print row > out
    }
    close(out)
  }'
  # The n-grams of GenerateUptoTrigrams: "w_p", "v_(p-1) w_p" and
  # "u_(p-2) v_(p-1) w_p" for the p-th word, where the dictionary has them.
  awk -v dict="$d/dict.txt" 'BEGIN {
    while ((getline line < dict) > 0) { k = index(line, " "); ix[substr(line, k + 1)] = substr(line, 1, k - 1) + 1 }
  }
  /\.\.\.EOS\.\.\./ { next }
  {
    gsub(",", " ")
    n = 0
    for (p = 1; p <= NF; p++) {
      g1 = $p "_" p
      if (g1 in ix) f[++n] = ix[g1]
      if (p > 1) { g2 = u1 " " g1; if (g2 in ix) f[++n] = ix[g2] }
      if (p > 2) { g3 = u2 " " g2; if (g3 in ix) f[++n] = ix[g3] }
      u2 = u1; u1 = g1
    }
    for (i = 2; i <= n; i++) { v = f[i]; for (j = i - 1; j >= 1 && f[j] > v; j--) f[j + 1] = f[j]; f[j + 1] = v }
    line = "0"
    for (i = 1; i <= n; i++) line = line " " f[i] ":1"
    print line
  }' "$d/input.txt" >"$d/ll.input"
}

# One run of liblinear-predict: peak KiB, wall seconds, CPU seconds.
run_liblinear() {
  local d=$1 out=$2
  /usr/bin/time -f "TIME %e %M %U %S" -o "$out.time" liblinear-predict -q "$d/ll.input" "$d/ll.model" "$out" \
    >/dev/null 2>&1 || { echo "liblinear-predict failed" >&2; exit 1; }
  awk '{ printf "%s %s %.2f\n", $3, $2, $4 + $5 }' "$out.time"
}

# ---------------------------------------------------------------- wide case
make_wide() {
  local d=${keep:-$work}/wide-$wide_lines nclf=4725 nweights=2000000 nwords=20000 npos=25
  if [ -n "$keep" ] && [ -f "$d/input.txt" ]; then echo "$d/m $d/dict.txt $d/input.txt"; return; fi
  mkdir -p "$d/m"
  awk -v nclf=$nclf -v nw=$nweights -v nf=$((nwords * npos)) -v dir="$d/m" 'BEGIN {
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
  }' >"$d/dict.txt"
  awk -v n="$wide_lines" -v nwords=$nwords -v npos=$npos 'BEGIN {
    srand(2)
    for (i = 0; i < n; i++) {
      for (p = 0; p < npos; p++) printf "%sw%d", p ? " " : "", int(rand() * nwords)
      printf "\n"
    }
  }' >"$d/input.txt"
  echo "$d/m $d/dict.txt $d/input.txt"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run: load seconds, lines per second after load, peak KiB, wall seconds
# of the whole run, CPU seconds (user + system) of the whole run, the CPU
# seconds of a load alone (the same model and dictionary, no input line), and
# the load seconds (the tagger's own report) and CPU seconds of the model
# alone (an empty dictionary, no input line): the parameter text read end to
# end, from the files to the built index.
run_one() {
  local tagger=$1 model=$2 dict=$3 input=$4 out=$5 err=$6
  /usr/bin/time -f "TIME %e %M %U %S" -o "$err.time" "$tagger" -v -m "$model" -d "$dict" -n 3 \
    <"$input" >"$out" 2>"$err" || { tail -5 "$err"; exit 1; }
  /usr/bin/time -f "TIME %e %M %U %S" -o "$err.time0" "$tagger" -m "$model" -d "$dict" -n 3 \
    </dev/null >/dev/null 2>&1 || exit 1
  : >"$work/empty.dict"
  /usr/bin/time -f "TIME %e %M %U %S" -o "$err.timem" "$tagger" -v -m "$model" -d "$work/empty.dict" \
    </dev/null >/dev/null 2>"$err.m" || exit 1
  awk -v tf="$err.time" -v tf0="$err.time0" -v tfm="$err.timem" -v em="$err.m" '
    /Loading Time/ { load = $3 }
    /Total instances/ { n = $3 }
    / Total time/ { t = $3; sub(",", "", t) }
    END {
      getline tl < tf; split(tl, a, " ")
      getline tl0 < tf0; split(tl0, b, " ")
      getline tlm < tfm; split(tlm, c, " ")
      while ((getline l < em) > 0) if (l ~ /Loading Time/) { split(l, d, " "); mload = d[3] }
      printf "%s %.0f %s %s %.2f %.2f %s %.2f\n", load, (t > 0 ? n / (t / 1e6) : 0), a[3], a[2], a[4] + a[5],
        b[4] + b[5], mload, c[4] + c[5]
    }' "$err"
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for c in $cases; do
  read -r model dict input < <(make_$c)
  echo
  model_bytes=$(du -sb "$model" | cut -f1)
  echo "== $c: model files $((model_bytes / 1024)) KiB," \
    "dictionary $(($(stat -c %s "$dict") / 1024)) KiB, $(wc -l <"$input") input lines"
  peer=
  if [ "$c" = pos ]; then
    if command -v liblinear-predict >/dev/null 2>&1; then
      peer=$(dirname "$model")
      make_liblinear "$peer"
    else
      echo "(liblinear-predict not found: no peer column; Debian's liblinear-tools has it)"
    fi
  fi
  for r in $(seq 1 "$runs"); do
    for t in "${!taggers[@]}"; do
      run_one "${taggers[$t]}" "$model" "$dict" "$input" "$work/out.$t" "$work/err.$t" >>"$work/fig.$c.$t"
    done
    [ -z "$peer" ] || run_liblinear "$peer" "$work/out.ll" >>"$work/fig.$c.ll"
    for t in "${!taggers[@]}"; do
      cmp -s "$work/out.0" "$work/out.$t" || { echo "output of ${names[$t]} differs from ${names[0]}"; exit 1; }
    done
  done
  printf "%-14s %10s %10s %10s %10s %10s %12s\n" tagger "load s" "load cpu" "lines/s" "run wall" \
    "run cpu" "peak KiB"
  for t in "${!taggers[@]}"; do
    f=$work/fig.$c.$t
    printf "%-14s %10s %10s %10s %10s %10s %12s\n" "${names[$t]}" "$(cut -d' ' -f1 "$f" | median)" \
      "$(cut -d' ' -f6 "$f" | median)" "$(cut -d' ' -f2 "$f" | median)" \
      "$(cut -d' ' -f4 "$f" | median)" "$(cut -d' ' -f5 "$f" | median)" "$(cut -d' ' -f3 "$f" | median)"
  done
  if [ -n "$peer" ]; then
    f=$work/fig.$c.ll
    ll_wall=$(cut -d' ' -f2 "$f" | median) ll_cpu=$(cut -d' ' -f3 "$f" | median)
    printf "%-14s %10s %10s %10s %10s %10s %12s\n" "liblinear" "-" "-" "-" "$ll_wall" "$ll_cpu" \
      "$(cut -d' ' -f1 "$f" | median)"
    for t in "${!taggers[@]}"; do
      f=$work/fig.$c.$t
      awk -v n="${names[$t]}" -v w="$(cut -d' ' -f4 "$f" | median)" -v u="$(cut -d' ' -f5 "$f" | median)" \
        -v lw="$ll_wall" -v lu="$ll_cpu" \
        'BEGIN { printf "%-14s run wall %.3f x liblinear-predict, run cpu %.3f x\n", n, w / lw, u / lu }'
    done
    # Class k of the tagger is label k of liblinear: the first class of
    # each answer against liblinear's label (near ties may differ, as the
    # tagger keeps its weights as floats).
    same=$(grep -v '^\.\.\.EOS\.\.\.$' "$work/out.0" | sed 's/^T\([0-9]*\):.*/\1/' |
      paste -d' ' - "$work/out.ll" | awk '$1 == $2 { n++ } END { print n + 0 }')
    echo "first class the same as liblinear-predict's on $same of $(wc -l <"$work/out.ll") lines"
  fi
  for t in "${!taggers[@]}"; do
    f=$work/fig.$c.$t
    awk -v n="${names[$t]}" -v b="$model_bytes" -v w="$(cut -d' ' -f7 "$f" | median)" \
      -v u="$(cut -d' ' -f8 "$f" | median)" 'BEGIN {
        printf "%-14s parameter text %.0f MB/s (model load alone %.4f s wall, %.2f s cpu: %s MB/s)\n",
          n, b / 1e6 / w, w, u, (u > 0 ? sprintf("%.0f", b / 1e6 / u) : "-") }'
  done
  echo "(medians of $runs runs; load s: the tagger's own report, wall; load cpu: user + system"
  echo " seconds of a run without input lines; run: the whole run; parameter text: the model"
  echo " files' bytes over the load of the model alone, empty dictionary; outputs identical)"
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

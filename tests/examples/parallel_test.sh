#!/usr/bin/env bash
# The parallel run of a few hundred sentences prints what one sequential run
# prints, byte for byte, standard output and error alike, and ends with the
# same status.
set -u
parser=$1
script=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 360 sentences of the shipped grammar, some ambiguous, some annotated, some
# with an unknown terminal (a warning) and the last one unparsable (an error).
{
  for subj in "she ( tPRO )" "Mary ( tPN )" "the ( tDET ) old ( tADJ ) man ( tN )" "dogs ( tN )"; do
    for verb in "sees ( tV )" "reads ( tV [|0.7|] tN [|0.3|] )" "likes ( tV tP )"; do
      for obj in "" "books ( tN )" "a ( tDET ) dog ( tN )" "John ( tPN ) and ( tCO ) Mary ( tPN )" "it ( tXX )"; do
        for mod in "" "in ( tP ) Paris ( tPN )" "with ( tP ) a ( tDET ) telescope ( tN ) today ( tADV )" \
                   "quickly ( tADV )" "on ( tP ) the ( tDET ) table ( tN ) in ( tP ) the ( tDET ) park ( tN )" "and ( tCO ) he ( tPRO ) sleeps ( tV )"; do
          printf '##SDAG BEGIN\n%s %s %s %s\n##SDAG END\n' "$subj" "$verb" "$obj" "$mod"
        done
      done
    done
  done
  printf '##SDAG BEGIN\nthe ( tDET )\n##SDAG END\n'
} >"$work/in.sdag"
"$parser" -sdag -nt -m nu -n 3 "$work/in.sdag" >"$work/seq.out" 2>"$work/seq.err"
seq_status=$?
bash "$script" -j 4 -c 7 "$parser" "$work/in.sdag" -sdag -nt -m nu -n 3 >"$work/par.out" 2>"$work/par.err"
par_status=$?
fail=0
cmp -s "$work/seq.out" "$work/par.out" || { echo "standard output differs"; diff "$work/seq.out" "$work/par.out" | head; fail=1; }
cmp -s "$work/seq.err" "$work/par.err" || { echo "standard error differs"; diff "$work/seq.err" "$work/par.err" | head; fail=1; }
[ "$seq_status" = "$par_status" ] || { echo "status $par_status, sequential $seq_status"; fail=1; }
[ "$(grep -c '^# lp=' "$work/seq.out")" -gt 300 ] || { echo "too few trees: the fixture does not parse"; fail=1; }
exit $fail

#!/usr/bin/env bash
# The parallel run prints what one parser run over the whole input prints,
# byte for byte, standard output and error alike, and ends with the same
# status, in every input language; it cuts a large input into a few chunks
# per job and leaves a small one to one run.  Where standard output or
# error cannot be written, it gives what one run gives there too.
#
#   parallel_test.sh <parser> <parallel.sh>       the local runs
#   parallel_test.sh <parser> <parallel.sh> -S    the runs through GNU parallel
#                                                 (status 77 when it is missing)
set -u
parser=$1
script=$2
mode=${3:-}
fixtures=$(cd "$(dirname "$0")/parallel" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$fixtures"/* "$work"/
cd "$work" || exit 1
fail=0

# same <case> <parallel.sh options> -- <input> [parser options]
same() {
  local name=$1 opts=() input one par
  shift
  while [ "$1" != -- ]; do opts+=("$1"); shift; done
  input=$2
  shift 2
  "$parser" "$@" "$input" >one.out 2>one.err
  one=$?
  bash "$script" "${opts[@]}" "$parser" "$input" "$@" >par.out 2>par.err
  par=$?
  cmp -s one.out par.out || { echo "$name: standard output differs"; diff one.out par.out | head; fail=1; }
  cmp -s one.err par.err || { echo "$name: standard error differs"; diff one.err par.err | head; fail=1; }
  [ "$one" = "$par" ] || { echo "$name: status $par, one run $one"; fail=1; }
}

# About 2.2 MiB of the shipped grammar's sentences, over the size that one
# run takes alone: some ambiguous, some annotated, some with an unknown
# terminal (a warning), and the last one unparsable (an error).
for round in $(seq 54); do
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
done >large.sdag
printf '##SDAG BEGIN\nthe ( tDET )\n##SDAG END\n' >>large.sdag
# Between the size that is found by reading the input and the size that is
# cut: measured, then left to one run.
awk '/^##SDAG END/ { n++ } { print } n == 4000 { exit }' large.sdag >medium.sdag

# count_starts "<at least> <at most>|<parallel.sh options> -- <input> [parser options]":
# the parser starts of a run, and one run reads the input itself.
printf '#!/bin/sh\necho "$@" >>%q\nexec %q "$@"\n' "$work/starts" "$parser" >counting-parser
chmod +x counting-parser
count_starts() {
  local c=$1 want_at_least want_at_most args opts=() input n
  read -r want_at_least want_at_most <<<"${c%%|*}"
  read -r -a args <<<"${c#*|}"
  rm -f starts
  while [ "${args[0]}" != -- ]; do opts+=("${args[0]}"); args=("${args[@]:1}"); done
  input=${args[1]}
  bash "$script" "${opts[@]}" ./counting-parser "$input" -sdag -nt "${args[@]:2}" >/dev/null 2>&1
  n=$(wc -l <starts)
  if [ "$n" -lt "$want_at_least" ] || [ "$n" -gt "$want_at_most" ]; then
    echo "${c#*|}: $n parser starts, not $want_at_least to $want_at_most"
    fail=1
  fi
  # A chunked run has more starts than jobs; one run reads the input itself.
  if [ "$want_at_most" -eq 1 ] && [ "$(awk '{ print $NF }' starts)" != "$input" ]; then
    echo "${c#*|}: the parser did not read $input itself"
    fail=1
  fi
}

# failing_copy <parallel.sh options> -- <input>: a dd that fails ends the
# run with status 3 and a message.
mkdir failing
printf '#!/bin/sh\necho "dd: no room" >&2\nexit 1\n' >failing/dd
chmod +x failing/dd
failing_copy() {
  local opts=() status
  while [ "$1" != -- ]; do opts+=("$1"); shift; done
  PATH=$work/failing:$PATH bash "$script" "${opts[@]}" "$parser" "$2" -sdag -nt -m nu >copy.out 2>copy.err
  status=$?
  [ "$status" -eq 3 ] && grep -q "could not" copy.err ||
    { echo "${opts[*]}, a failing copy: status $status, $(head -2 copy.err)"; fail=1; }
}

# A parser that ends the run in its first chunk with a message that does
# not end with a newline (a crash in the middle of it), after <lines> lines
# of messages naming its input (none: messages of a few bytes, that do not
# name the chunk; 400: many that do): the messages are written as they are,
# the last line too.
cat >cut-message-parser <<'EOF2'
#!/bin/sh
for a; do [ -f "$a" ] && { f=$a; break; }; done
i=0
while [ "$i" -lt "$LINES_BEFORE" ]; do echo "$f, line 1: Warning: a message"; i=$((i + 1)); done >&2
printf 'cut-message-parser: a message cut' >&2
exit 1
EOF2
chmod +x cut-message-parser
cut_message() {
  local lines
  for lines in 0 400; do
    LINES_BEFORE=$lines parser=$work/cut-message-parser same "a message cut after $lines lines" "$@"
  done
}

# unwritable <case> <parallel.sh options> -- <input> [parser options]: the
# run with standard output or error that cannot be written gives what one
# run gives, for each destination of the table: a standard error closed or
# on a full device loses the messages and changes nothing else (every
# analysis, the same status); a full standard output ends the run with the
# same status and the parser's message naming standard output, after
# messages that the whole run's begin with (one run's, up to the sentence
# where its output failed; the parallel run's, up to the chunks whose
# output failed); a closed one gives one run's messages; a standard error
# whose reader goes away ends the run through SIGPIPE, as one run.
# UNWRITABLE_DESTS, when set, names the destinations to try instead.
unwritable() {
  local name=$1 opts=() input one par dest key
  shift
  while [ "$1" != -- ]; do opts+=("$1"); shift; done
  input=$2
  shift 2
  # One run's results, kept for the next case with the same input and options.
  key="${UNWRITABLE_DESTS:-} $input $*"
  if [ "$key" != "${unwritable_key:-}" ]; then
    unwritable_key=$key
    "$parser" "$@" "$input" >whole.out 2>whole.err
    echo $? >whole.status
    # A reader of the messages that goes away before their end: only
    # where they outgrow the pipe's buffer is SIGPIPE certain for both.
    unwritable_dests=(err-closed err-full out-full out-closed both-full)
    [ "$(wc -c <whole.err)" -lt $((1024 * 1024)) ] || unwritable_dests+=(err-pipe)
    [ -z "${UNWRITABLE_DESTS:-}" ] || read -r -a unwritable_dests <<<"$UNWRITABLE_DESTS"
    for dest in "${unwritable_dests[@]}"; do
      to "$dest" "$parser" "$@" "$input"
      echo "$?" >"one-$dest.status"
      mv run.out "one-$dest.out"
      mv run.err "one-$dest.err"
    done
  fi
  for dest in "${unwritable_dests[@]}"; do
    to "$dest" bash "$script" "${opts[@]}" "$parser" "$input" "$@"
    par=$?
    read -r one <"one-$dest.status"
    [ "$one" = "$par" ] || { echo "$name, $dest: status $par, one run $one"; fail=1; }
    case $dest in
      err-closed | err-full)
        cmp -s "one-$dest.out" run.out || { echo "$name, $dest: standard output differs"; fail=1; } ;;
      out-full)
        # Without output, nothing fails.
        if [ ! -s whole.out ]; then
          cmp -s whole.err run.err || { echo "$name, $dest, no output: standard error differs"; fail=1; }
          continue
        fi
        for f in "one-$dest.err" run.err; do
          [ "$(tail -n 1 "$f")" = "parser: cannot write standard output: No space left on device" ] &&
            [ "$(grep -c '^parser: cannot write' "$f")" -eq 1 ] &&
            head -n -1 "$f" >messages.part && head -c "$(wc -c <messages.part)" whole.err | cmp -s - messages.part ||
            { echo "$name, $dest: $f is not the messages of the whole run's beginning, then the parser's message"; fail=1; }
        done ;;
      out-closed)
        cmp -s "one-$dest.err" run.err || { echo "$name, $dest: standard error differs"; fail=1; } ;;
    esac
  done
  [ "$(cat whole.status)" = "$(cat one-err-full.status)" ] && cmp -s whole.out one-err-full.out ||
    { echo "$name: one run changes with a full standard error"; fail=1; }
}
# to <destination> <command ...>: runs the command with its standard output
# and error in run.out and run.err, but for what the destination says.
to() {
  local dest=$1
  shift
  : >run.out
  : >run.err
  case $dest in
    err-closed) "$@" >run.out 2>&- ;;
    err-full) "$@" >run.out 2>/dev/full ;;
    out-full) "$@" >/dev/full 2>run.err ;;
    out-closed) "$@" >&- 2>run.err ;;
    both-full) "$@" >/dev/full 2>&1 ;;
    err-pipe) "$@" 2>&1 >run.out | true; return "${PIPESTATUS[0]}" ;;
  esac
}

if [ "$mode" = -S ]; then
  command -v parallel >/dev/null || { echo "GNU parallel is not installed"; exit 77; }
  # Over the size under which GNU parallel's road leaves the input to one
  # run, as large.sdag is.
  cat large.sdag large.sdag large.sdag large.sdag >huge.sdag
  same "GNU parallel on this host, every sentence a chunk" -S 2/: -c 1 -- sentences.sdag -sdag -nt -m nu
  same "GNU parallel on this host, cut by size" -S 2/:,: -j 2 -- huge.sdag -sdag -nt -m nu
  count_starts "1 1|-S 4/: -- large.sdag"
  count_starts "4 4|-S 4/: -- huge.sdag"
  failing_copy -S 3/: -j 3 -- huge.sdag
  same "GNU parallel, a star abandons its sentence" -S : -j 3 -c 1 -- expressions.re -nt -ptn
  cut_message -S 2/: -c 1 -- sentences.sdag -sdag
  unwritable "GNU parallel, cut by sentences" -S 3/: -c 500 -- medium.sdag -sdag -nt -m nu
  # (Two destinations only, on an input that takes a while.)
  UNWRITABLE_DESTS="err-full out-full" unwritable "GNU parallel, cut by size" -S 2/:,: -j 2 -- huge.sdag -sdag -nt -m nu
  exit $fail
fi

# Every cut the languages allow, with the fixtures' messages in later chunks
# (each fixture holds sentences a careless cut would split).
same "sentence DAGs" -c 1 -- sentences.sdag -sdag -nt -m nu -n 2
same "sentence DAGs, verbose" -c 2 -j 2 -- sentences.sdag -sdag -nt -v
same "unfolded DAGs, the language read from the first byte" -c 1 -- transitions.udag -nt -ptn
same "plain sequences, the last without an end line" -c 1 -- sequences.string -string -nt -ptn
same "regular expressions, a star abandons its sentence" -c 1 -- expressions.re -nt -ptn
same "a bad option" -c 1 -- sentences.sdag -sdag -n x
cp sentences.sdag 'a\tb.sdag'
same "an input name with a backslash, in later chunks' messages" -c 1 -- 'a\tb.sdag' -sdag -nt -m nu
same "cut by size" -j 3 -- large.sdag -sdag -nt -m nu
[ "$(grep -c '^# lp=' one.out)" -gt 3000 ] || { echo "too few trees: the large fixture does not parse"; fail=1; }
# By size in the other languages (the unfolded DAGs with messages in every
# chunk; the regular expressions with comments and continued lines, without
# the slower ones), and sentence DAGs each followed by blank lines, which
# the cut reads from the input where it looks for one: cut all the same.
repeat() { awk -v n="$1" '{ line[NR] = $0 } END { for (i = 0; i < n; i++) for (j = 1; j <= NR; j++) print line[j] }'; }
repeat 9000 <transitions.udag >large.udag
head -7 expressions.re | repeat 24000 >large.re
awk '{ print } /^##SDAG END/ { n++; printf n % 3 == 0 ? "\n" : n % 3 == 1 ? "\n\n\n" : "\n \t\n" }' large.sdag >blank.sdag
same "unfolded DAGs, cut by size" -j 3 -- large.udag -nt -ptn
same "regular expressions, cut by size" -j 3 -- large.re -nt -ptn
same "blank lines after the sentences, cut by size" -j 3 -- blank.sdag -sdag -nt -m nu
cut_message -c 1 -- sentences.sdag -sdag

# Standard output and error to one file: the output comes first, then the
# messages (with -v too, the sentences numbered over the run).
for opts in "-c 1 -j 1|sentences.sdag -sdag -nt -m nu" "-c 2 -j 2|sentences.sdag -sdag -nt -v" "-j 3|large.sdag -sdag -nt -m nu"; do
  read -r -a args <<<"${opts#*|}"
  read -r -a popts <<<"${opts%%|*}"
  "$parser" "${args[@]:1}" "${args[0]}" >one.out 2>one.err
  one=$?
  bash "$script" "${popts[@]}" "$parser" "${args[@]}" >both 2>&1
  par=$?
  cat one.out one.err | cmp -s - both || { echo "${opts%%|*} ${args[*]}, one file: not the output, then the messages"; fail=1; }
  [ "$one" = "$par" ] || { echo "${opts%%|*} ${args[*]}, one file: status $par, one run $one"; fail=1; }
done

# Now and then bash drops from its job list a job that ended while others
# were started, keeping its status only under its number: wait -n then
# reports no job.  A wait that does so every third time (loaded through
# BASH_ENV) must not change the run.
cat >drop-wait.bash <<'EOF2'
wait() {
  if [ "${1:-}" = -n ] && [ "${2:-}" = -p ]; then
    wait_calls=$((${wait_calls:-0} + 1))
    builtin wait -n -p "$3"
    local s=$?
    if [ $((wait_calls % 3)) -eq 0 ]; then unset "$3"; return 127; fi
    return $s
  fi
  builtin wait "$@"
}
EOF2
BASH_ENV=$work/drop-wait.bash same "a job that wait -n no longer sees" -c 1 -j 2 -- sentences.sdag -sdag -nt -m nu
BASH_ENV=$work/drop-wait.bash same "the same, cut by size" -j 3 -- large.sdag -sdag -nt -m nu

# The parser starts: one chunk a job, none under 512 KiB
# (so one per job here, and fewer chunks than jobs), and one run for a small
# input, one job or an option that writes a file for the whole run.
for c in "3 3|-j 3 -- large.sdag" "4 4|-j 8 -- large.sdag" "3 3|-j 3 -- blank.sdag" "1 1|-- sentences.sdag" "1 1|-j 8 -- medium.sdag" "1 1|-j 1 -- large.sdag" \
         "1 1|-c 1 -- sentences.sdag -xml forest.xml -m x"; do
  count_starts "$c"
done
[ -s forest.xml ] || { echo "-xml: no forest written"; fail=1; }

# A chunk that could not be copied ends the run with an error where it
# stands, not with the output of the chunks that were.
failing_copy -j 3 -- large.sdag

# Output or messages that cannot be written, whichever job was writing
# them: what one run gives.  The parses of clean.sdag succeed (status 0);
# those of large.sdag and medium.sdag warn and end with an error.
awk 'BEGIN { for (i = 0; i < 30000; i++) printf "##SDAG BEGIN\nshe ( tPRO ) sees ( tV ) a ( tDET ) dog ( tN )\n##SDAG END\n" }' >clean.sdag
unwritable "cut by size" -j 3 -- large.sdag -sdag -nt -m nu
unwritable "cut by sentences" -c 500 -j 3 -- medium.sdag -sdag -nt -m nu
unwritable "an input under the cut floor, one run" -j 8 -- medium.sdag -sdag -nt -m nu
unwritable "every sentence a chunk" -c 1 -j 3 -- sentences.sdag -sdag -nt -m nu -n 2
unwritable "verbose, cut by sentences" -c 2 -j 2 -- sentences.sdag -sdag -nt -v
unwritable "a small input, one run" -j 3 -- sentences.sdag -sdag -nt -m nu
unwritable "clean sentences, cut by size" -j 3 -- clean.sdag -sdag -nt -m nu

# A temporary folder without room: a small file system of its own, mounted
# in a mount namespace of the run's (as root, or as the root of a user
# namespace of its own); skipped where none can be mounted.  Filled before
# the run, the cut cannot write the chunks' files: the run says that the
# folder is full, naming it and TMPDIR, writes no output and ends with 3.
# With room for the cut but not for the copies, it says so and ends with 3.
cat >small-folder.sh <<'EOF2'
room=$1 size=$2 fill=$3
shift 3
mount -t tmpfs -o size="$size" tmpfs "$room" 2>/dev/null || exit 77
[ "$fill" = - ] || cat /dev/zero >"$room/fill" 2>/dev/null
TMPDIR=$room exec "$@"
EOF2
namespace=(unshare --mount --propagation private)
[ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --mount --propagation private)
mkdir room
if ! "${namespace[@]}" bash small-folder.sh "$work/room" 64k - true 2>/dev/null; then
  echo "a full temporary folder: skipped, no file system can be mounted here"
else
  for c in "64k filled|-c 1 -j 2 -- sentences.sdag" "1m -|-j 3 -- large.sdag"; do
    read -r size fill <<<"${c%%|*}"
    read -r -a args <<<"${c#*|}"
    opts=()
    while [ "${args[0]}" != -- ]; do opts+=("${args[0]}"); args=("${args[@]:1}"); done
    "${namespace[@]}" bash small-folder.sh "$work/room" "$size" "$fill" \
      bash "$script" "${opts[@]}" "$parser" "${args[1]}" -sdag -nt -m nu >full.out 2>full.err
    status=$?
    grep -q "^$script: the temporary folder $work/room/parallel\.[^ ]* is full .*set TMPDIR to a folder with room" full.err &&
      [ "$status" -eq 3 ] && { [ "$fill" = - ] || [ ! -s full.out ]; } ||
      { echo "a full temporary folder, ${c#*|}: status $status, $(wc -c <full.out) bytes of output"; head -3 full.err; fail=1; }
  done
fi

# A number of jobs or of sentences a chunk that the script cannot count is
# refused as 0 is, with the range it takes and nothing else said.
while read -r opt n max; do
  bash "$script" "$opt" "$n" "$parser" sentences.sdag -sdag >usage.out 2>usage.err
  status=$?
  [ "$status" -eq 2 ] && [ ! -s usage.out ] && [ "$(wc -l <usage.err)" -eq 1 ] &&
    grep -q -- "$opt needs a number from 1 to $max\$" usage.err ||
    { echo "$opt $n: status $status, $(head -2 usage.err)"; fail=1; }
done <<'COUNTS'
-j 0 17592186044415
-j 17592186044416 17592186044415
-j 99999999999999999999 17592186044415
-c 0 9223372036854775807
-c -1 9223372036854775807
-c 9223372036854775808 9223372036854775807
-c 99999999999999999999 9223372036854775807
COUNTS
same "the most sentences a chunk it can count" -c 9223372036854775807 -j 2 -- sentences.sdag -sdag -nt -m nu
bash "$script" -j 17592186044415 "$parser" sentences.sdag -sdag -nt -m nu >usage.out 2>/dev/null
[ -s usage.out ] || { echo "the most jobs it can count: refused"; fail=1; }

# The usage: asked for, on standard output with status 0; wrongly called, on
# standard error with status 2.
for h in -h --help; do
  out=$(bash "$script" "$h" 2>&1 >/dev/null)
  [ -z "$out" ] || { echo "$h wrote on standard error: $out"; fail=1; }
  bash "$script" "$h" >usage.out 2>/dev/null
  status=$?
  [ "$status" -eq 0 ] && head -1 usage.out | grep -q '^usage: ' || { echo "$h: status $status, usage: $(head -1 usage.out)"; fail=1; }
done
bash "$script" "$parser" >usage.out 2>usage.err
status=$?
[ "$status" -eq 2 ] && [ ! -s usage.out ] && grep -q '^usage: ' usage.err || { echo "no input: status $status"; fail=1; }
exit $fail

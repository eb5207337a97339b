#!/usr/bin/env bash
# Runs one end-to-end case and compares what the program did with what the
# case expects.
#
#   run_case.sh <program> <case-folder>
#
# The case folder holds:
#   cmd              one shell command line; $PROG is the program under test.
#                    It runs inside a scratch copy of the case folder, so it
#                    may name the folder's files by relative path.
#   stdin            optional: fed to standard input (otherwise /dev/null)
#   expected_stdout  optional: standard output must equal it byte for byte
#   expected_stderr  optional: standard error must equal it byte for byte
#   expected_status  optional: the exit status (default 0)
# Any expected_* file that is absent is not compared (except the status).
set -u
prog=$1
case_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$case_dir"/. "$work"/
cd "$work" || exit 99

input=/dev/null
[ -f stdin ] && input=stdin
PROG=$prog bash -c "$(cat cmd)" <"$input" >actual_stdout 2>actual_stderr
status=$?

fail=0
want_status=0
[ -f expected_status ] && want_status=$(tr -d ' \n' <expected_status)
if [ "$status" != "$want_status" ]; then
  echo "exit status: got $status, expected $want_status"
  fail=1
fi
for stream in stdout stderr; do
  if [ -f "expected_$stream" ] && ! cmp -s "expected_$stream" "actual_$stream"; then
    echo "--- $stream differs (expected vs actual):"
    diff -u "expected_$stream" "actual_$stream" | head -60
    fail=1
  fi
done
if [ $fail -ne 0 ]; then
  echo "case: $case_dir"
  echo "command: $(cat cmd)"
fi
exit $fail

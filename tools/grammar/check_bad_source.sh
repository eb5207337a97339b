#!/usr/bin/env bash
# Runs the grammar compiler on a faulty source: it must fail with status 1,
# name the file and line, and leave no generated source behind.
set -u
kdgc=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '0 AXIOM -> S\n0.5 S -> t\n' > "$dir/bad.kdg"
mkdir "$dir/out"
"$kdgc" "$dir/bad.kdg" "$dir/out" 2> "$dir/err"
status=$?
expected="$dir/bad.kdg:2: error: weight '0.5' is not a log10 probability (a finite number <= 0)"
if [ $status -ne 1 ]; then echo "exit status $status, expected 1"; exit 1; fi
if [ "$(cat "$dir/err")" != "$expected" ]; then echo "message: $(cat "$dir/err")"; exit 1; fi
if [ -n "$(ls -A "$dir/out")" ]; then echo "left files: $(ls "$dir/out")"; exit 1; fi
printf '0 AXIOM -> t\n' > "$dir/good.kdg"
"$kdgc" "$dir/good.kdg" "$dir/out" || { echo "a good source failed"; exit 1; }
[ "$(ls "$dir/out" | wc -l)" -eq 5 ] || { echo "generated: $(ls "$dir/out")"; exit 1; }
# An output folder that does not exist is created, with its parents.
"$kdgc" "$dir/good.kdg" "$dir/new/folder" || { echo "a missing output folder failed"; exit 1; }
[ "$(ls "$dir/new/folder" | wc -l)" -eq 5 ] || { echo "generated into a new folder: $(ls "$dir/new/folder")"; exit 1; }
# One that cannot be made (a file is in its way) is an error that names it.
"$kdgc" "$dir/good.kdg" "$dir/good.kdg/out" 2>"$dir/err"
status=$?
[ $status -eq 1 ] || { echo "output below a file: exit status $status, expected 1"; exit 1; }
grep -qF "$dir/good.kdg/out" "$dir/err" || { echo "output below a file: $(cat "$dir/err")"; exit 1; }
# A source that compiles with a warning: the warning is printed and the
# sources are written; under -Werror the compilation fails and writes nothing.
printf '%%terminals t\n0 AXIOM -> t\n0 U -> t\n' > "$dir/warn.kdg"
rm -rf "$dir/out"; mkdir "$dir/out"
warning="$dir/warn.kdg:3: warning: non-terminal 'U' is unreachable from AXIOM"
"$kdgc" "$dir/warn.kdg" "$dir/out" 2> "$dir/err" || { echo "a source with a warning failed"; exit 1; }
[ "$(cat "$dir/err")" = "$warning" ] || { echo "warning: $(cat "$dir/err")"; exit 1; }
[ "$(ls "$dir/out" | wc -l)" -eq 5 ] || { echo "generated with a warning: $(ls "$dir/out")"; exit 1; }
rm -rf "$dir/out"; mkdir "$dir/out"
"$kdgc" -Werror "$dir/warn.kdg" "$dir/out" 2> "$dir/err"
status=$?
[ $status -eq 1 ] || { echo "-Werror: exit status $status, expected 1"; exit 1; }
[ "$(head -1 "$dir/err")" = "$warning" ] || { echo "-Werror message: $(cat "$dir/err")"; exit 1; }
[ -z "$(ls -A "$dir/out")" ] || { echo "-Werror left files: $(ls "$dir/out")"; exit 1; }
exit 0

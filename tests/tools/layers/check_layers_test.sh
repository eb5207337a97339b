#!/usr/bin/env bash
# check_layers_test.sh CHECKER CXX AR: builds two one-object libraries, a low
# one whose object reads a variable it does not define and calls an inline
# function, and a high one in several forms, and checks what the checker
# says of each pair.
set -u
checker=$1
cxx=$2
ar=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 99

cat >common.h <<'SRC'
inline int twice(int x) { return 2 * x; }
SRC
# -O0 keeps the inline function out of line: both objects carry a weak copy.
cat >low.cpp <<'SRC'
#include "common.h"
extern int hook_value;
int low_reads() { return twice(hook_value); }
SRC
"$cxx" -O0 -c low.cpp -o low.o && "$ar" rc liblow.a low.o || exit 99

fail=0
# high-layer source | expected status | expected report line ("" for none)
while IFS='|' read -r source want_status want_line; do
  printf '#include "common.h"\n%s\n' "$source" >high.cpp
  rm -f libhigh.a
  "$cxx" -O0 -c high.cpp -o high.o && "$ar" rc libhigh.a high.o || exit 99
  out=$(bash "$checker" liblow.a libhigh.a 2>&1)
  status=$?
  if [ "$status" != "$want_status" ] || { [ -n "$want_line" ] && ! grep -qxF "$want_line" <<<"$out"; } ||
     { [ -z "$want_line" ] && grep -q "defined in" <<<"$out"; }; then
    echo "high layer [$source]: status $status (expected $want_status), output:"
    echo "$out"
    fail=1
  fi
done <<'CASES'
int hook_value = 1;|1|low.o: hook_value (defined in libhigh.a)
__attribute__((weak)) int hook_value = 0;|1|low.o: hook_value (defined in libhigh.a)
int hook_value;|1|low.o: hook_value (defined in libhigh.a)
int high_calls() { return twice(3); }|0|
CASES
exit $fail

#!/usr/bin/env bash
# check_guarded_calls.sh "GUARDED..." FILE...: the parser's libraries and
# objects (FILE), and the C library calls its programs reach through the
# time-out guard (GUARDED, one word each: parser/runtime/kdguard.cpp).
# A sentence's time-out leaves the code it interrupts by a long jump, so
# every call out of our own code must be one that such a jump cannot leave
# holding a lock or a half-updated heap: a guarded one, or one listed below
# as holding none.  Fails on any other symbol that FILE needs and none of
# the FILEs defines, printed as "object: symbol".  It also fails when a
# guarded call has no wrapper in the FILEs, or a wrapper is not guarded.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 \"GUARDED...\" FILE..." >&2
  exit 2
fi
guarded=$1
shift
for f in "$@"; do
  [ -f "$f" ] || { echo "no such file: $f" >&2; exit 2; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Calls that take no lock of the C library, allocate nothing and leave no
# shared state half-updated when left part-way: system calls, strings and
# memory, arithmetic, signals and jumps, the clocks.  exit() is called by
# kdexit alone, which holds every time-out off first.  The C++ run-time's
# exception machinery and the standard containers' code (whose blocks come
# from the guarded malloc; test parser/jumps checks that no C++ allocation
# runs outside a critical zone while a time-out is armed) are let through
# by name below.
safe="
alarm setitimer sigaction sigemptyset sigprocmask raise siglongjmp __sigsetjmp
getrusage clock_gettime time
open close read write pread lseek poll fcntl dup2 fstat stat isatty remove rename
mmap munmap mremap madvise sbrk
memchr memcmp memcpy memmove memset strchr strcmp strlen strncmp strncpy strnlen strpbrk strrchr strstr
strtol strtoll tolower toupper isalnum
log10 pow __fixunsdfti __floatuntidf __udivmodti4 __udivti3 __umodti3
__errno_location stdin stdout stderr exit
_GLOBAL_OFFSET_TABLE_ __dso_handle
__cxa_begin_catch __cxa_end_catch __cxa_rethrow __gxx_personality_v0 _Unwind_Resume _ZSt9terminatev
"
printf '%s\n' $guarded | sort -u >"$tmp/guarded"
printf '%s\n' $safe | sort -u >"$tmp/safe"
nm -g --defined-only "$@" 2>/dev/null | awk 'NF >= 3 {print $3}' | sort -u >"$tmp/defined"
# "object: symbol" for every undefined reference; a wrapper's own call of
# the real function is the guarded call itself.
nm -g -u -A "$@" 2>/dev/null | awk 'NF >= 2 {n = split($1, p, ":"); print p[n-1] " " $NF}' |
  grep -v ' __real_' | sort -u >"$tmp/undefined"

bad=0
# A sanitizer build's instrumentation: its run-time checks memory and
# reports, it is no call of the code's own.
instrumentation='^__(asan|ubsan|lsan|sanitizer)_'
# C++ standard library code: allocation and release, strings, trees and
# hash tables, and the throws of its checks.
cxx='^_Z(n[wa]|d[la])|^_ZNK?St7__cxx1112basic_string|^_ZSt(18|19|20|28|29)?_Rb_tree|^_ZSt11_Hash_bytes|^_ZNK?St8__detail[0-9]+_Prime_rehash_policy|^_ZSt[0-9]+__throw_|^_ZSt7nothrow$'
while read -r object symbol; do
  grep -qxF -- "$symbol" "$tmp/defined" && continue
  grep -qxF -- "$symbol" "$tmp/guarded" && continue
  grep -qxF -- "$symbol" "$tmp/safe" && continue
  [[ "$symbol" =~ $cxx ]] && continue
  [[ "$symbol" =~ $instrumentation ]] && continue
  echo "${object}: $(echo "$symbol" | c++filt)"
  bad=1
done <"$tmp/undefined"
if [ $bad -ne 0 ]; then
  echo "calls that a time-out could leave holding a lock or a half-updated heap: guard them" \
       "(PARSER_GUARDED_CALLS and parser/runtime/kdguard.cpp) or, if they hold none, list them as safe" >&2
fi
# Every guarded call has its wrapper, and every wrapper is guarded.
sed -n 's/^__wrap_//p' "$tmp/defined" | sort -u >"$tmp/wrapped"
while read -r call; do
  echo "guarded without a wrapper: $call"
  bad=1
done < <(comm -23 "$tmp/guarded" "$tmp/wrapped")
while read -r call; do
  echo "wrapper of a call that is not guarded: $call"
  bad=1
done < <(comm -13 "$tmp/guarded" "$tmp/wrapped")
[ $bad -eq 0 ] || exit 1
echo "guarded calls ok: $(wc -l <"$tmp/guarded") guarded, $(wc -l <"$tmp/undefined") references checked"

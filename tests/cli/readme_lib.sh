# Helpers of the README cases (tests/cli/readme/*/cmd), sourced by them:
# they compare what a program prints with what a block shows, tabs expanded
# as a terminal shows them.

# same <block> <file>: the file, tabs expanded, is the block; else a diff.
same() {
  expand "$2" | diff -u "$1" - && return 0
  echo "(the block $1 against the real output above)"
  return 1
}

# transcript <block>: the block's first line is "$ <command>", the rest what
# it prints on standard output; runs the command here and compares.
transcript() {
  local command
  command=$(sed -n '1s/^\$ //p' "$1")
  [ -n "$command" ] || { echo "$1 does not begin with a \$ line"; return 1; }
  sed 1d "$1" >"$1.shown"
  bash -c "$command" >"$1.real" 2>/dev/null
  same "$1.shown" "$1.real"
}

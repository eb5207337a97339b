#!/usr/bin/env bash
# Runs the blocks of README.md and DEVELOPING.md, so that a document that
# no longer says what the programs do fails the tests.
#
#   run_readme_case.sh <README.md> <parser> <tagger> <kdgc> <case-folder>
#   run_readme_case.sh --coverage <README.md> <cases-folder>
#
# The documents are README.md and, beside it, DEVELOPING.md.  A block is a
# run of lines indented by four blanks after a blank line, or the lines
# between two ``` fences.  Each block is a command, a file used as written
# or output, and a case runs it as such: the command as written, the file
# through the program that reads it, the output compared with what the
# program prints.  A case of tests/cli/readme/ names the blocks it runs in
# a file `blocks`, one line each: a line of the block (without the
# indentation) that no other block holds.  The blocks are written into the
# case's scratch folder as block1, block2, ... in that order, and the case
# is then run by run_case.sh (cmd, stdin, expected_*), with:
#   - the scratch folder laid out as the project's root: every top-level
#     entry of the source tree is a link there (build folders excepted), so
#     `make demo`, `cmake -S .` and `examples/...` work as written, and
#     build-demo/ and build/ hold the programs under test;
#   - parser, tagger and kdgc on the PATH: the programs under test;
#   - readme_lib.sh, the helpers of the cases' commands;
#   - JOBS (the build jobs of a recipe that runs make) 2 unless set, and no
#     CMAKE_FLAGS or MAKEFLAGS of the caller: a recipe builds as a new user's
#     would.
# --coverage fails when a block of the README is run by no case, or a case
# names a line that no block holds, or that several hold.
set -u

# readme_blocks <folder> <document>...: writes the n-th block of the
# documents, without its indentation, into <folder>/<n>.blk (and prints its
# first line).
readme_blocks() {
  local out=$1
  shift
  awk -v out="$out" '
    function put(s) { if (out != "") print s > (out "/" n ".blk") }
    function open_block(s) { n++; first = s; inblk = 1; blanks = 0; put(s) }
    function flush() { if (inblk) { print first; if (out != "") close(out "/" n ".blk") } inblk = 0 }
    FNR == 1 { flush(); fenced = 0; prev = "x" }
    /^```/ { if (fenced) { fenced = 0; flush() } else { flush(); fenced = 1; start = 1 } prev = "x"; next }
    fenced { if (start) { open_block($0); start = 0 } else put($0); next }
    /^    / && inblk { for (; blanks > 0; blanks--) put(""); put(substr($0, 5)); next }
    /^    / && prev == "" { open_block(substr($0, 5)); next }
    /^ *$/ { if (inblk) blanks++; prev = ""; next }
    { flush(); prev = $0 }
    END { flush() }
  ' "$@"
}

# documents <README.md>: the documents whose blocks the cases run.
documents() {
  local dir
  dir=$(dirname "$1")
  printf '%s\n' "$1"
  [ -f "$dir/DEVELOPING.md" ] && printf '%s\n' "$dir/DEVELOPING.md"
}

# block_of <folder of .blk files> <line>: the number of the one block that
# holds the line, or nothing.
block_of() {
  local found
  found=$(grep -lxF -- "$2" "$1"/*.blk 2>/dev/null)
  [ -n "$found" ] && [ "$(printf '%s\n' "$found" | wc -l)" -eq 1 ] && basename "$found" .blk
}

if [ "${1:-}" = --coverage ]; then
  readme=$2
  cases=$3
  fail=0
  all=$(mktemp -d)
  trap 'rm -rf "$all"' EXIT
  mapfile -t docs < <(documents "$readme")
  readme_blocks "$all" "${docs[@]}" >/dev/null
  : >"$all/covered"
  for c in "$cases"/*/; do
    while IFS= read -r want; do
      n=$(block_of "$all" "$want")
      if [ -z "$n" ]; then
        echo "case $(basename "$c") names a line that no block of ${docs[*]} holds, or several: $want"
        fail=1
      fi
      echo "$n" >>"$all/covered"
    done <"$c/blocks"
  done
  for b in "$all"/*.blk; do
    n=$(basename "$b" .blk)
    if ! grep -qx "$n" "$all/covered"; then
      echo "a block of ${docs[*]} that no case of $cases runs:"
      sed 's/^/    /' "$b"
      fail=1
    fi
  done
  exit $fail
fi

readme=$1
parser=$2
tagger=$3
kdgc=$4
case_dir=$5
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$(dirname "$readme")" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# The case's own files, the blocks it names, the project's root and the
# programs under test.
cp -R "$case_dir"/. "$stage"/
all=$stage/.readme_blocks
mkdir "$all"
mapfile -t docs < <(documents "$readme")
readme_blocks "$all" "${docs[@]}" >/dev/null
k=0
while IFS= read -r want; do
  k=$((k + 1))
  n=$(block_of "$all" "$want")
  if [ -z "$n" ]; then
    echo "${docs[*]}: no block (or several) holds the line: $want"
    exit 1
  fi
  cp "$all/$n.blk" "$stage/block$k"
done <"$case_dir/blocks"
rm -rf "$all"
for entry in "$source_root"/* "$source_root"/.ci; do
  name=$(basename "$entry")
  case $name in build | build-*) continue ;; esac
  [ -e "$stage/$name" ] || ln -s "$entry" "$stage/$name"
done
cp "$here/readme_lib.sh" "$stage/readme_lib.sh"
mkdir -p "$stage/build-demo" "$stage/build" "$stage/bin"
for p in "$parser" "$tagger" "$kdgc"; do
  name=$(basename "$p")
  [ "$name" = parser_shipped ] && name=parser
  for folder in build-demo build bin; do
    ln -s "$p" "$stage/$folder/$name"
  done
done

unset CMAKE_FLAGS MAKEFLAGS MFLAGS MAKELEVEL
export JOBS=${JOBS:-2}
PATH=$stage/bin:$PATH bash "$here/run_case.sh" "$parser" "$stage"

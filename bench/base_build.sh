# Sourced by the benchmark scripts. It makes the scratch folder `work`
# (removed at exit) and defines build_base, which builds an earlier revision
# of this repository in it so that both builds run side by side, and
# build_tree, the build of a source tree that it runs.
# The script sets, before sourcing: here (the repository's root) and base (a
# revision, or empty when no base is built).

work=$(mktemp -d)
bench_cleanup() {
  local src
  for src in "$work"/base-src-*; do
    [ ! -d "$src" ] || git -C "$here" worktree remove --force "$src" >/dev/null 2>&1 || true
  done
  rm -rf "$work"
}
trap bench_cleanup EXIT

# build_tree SOURCE DIR JOBS "TARGETS" [CMAKE ARGUMENTS...]: a Release build
# of the targets of the source tree SOURCE in DIR. The logs' ends are shown
# when a step fails.
build_tree() {
  local src=$1 dir=$2 jobs=$3 targets=$4
  shift 4
  cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" \
    >"$work/cmake.log" 2>&1 || { tail -20 "$work/cmake.log"; exit 1; }
  # shellcheck disable=SC2086  # the targets are blank-separated words
  cmake --build "$dir" -j "$jobs" --target $targets >"$work/build.log" 2>&1 ||
    { tail -20 "$work/build.log"; exit 1; }
}

# build_base WHAT JOBS "TARGETS" [CMAKE ARGUMENTS...]: build_tree of the
# targets of $base in $work/base-build, or in $work/$base_dir when base_dir
# is set (sources in $work/base-src-<revision>, made once per revision);
# sets rev to the revision's short name.
build_base() {
  local what=$1 jobs=$2 targets=$3
  shift 3
  rev=$(git -C "$here" rev-parse --short "$base")
  echo "building the $what of $rev ..."
  [ -d "$work/base-src-$rev" ] || git -C "$here" worktree add --detach "$work/base-src-$rev" "$rev" >/dev/null 2>&1
  build_tree "$work/base-src-$rev" "$work/${base_dir:-base-build}" "$jobs" "$targets" "$@"
}

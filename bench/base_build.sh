# Sourced by the benchmark scripts. It makes the scratch folder `work`
# (removed at exit) and defines build_base, which builds an earlier revision
# of this repository in it so that both builds run side by side.
# The script sets, before sourcing: here (the repository's root) and base (a
# revision, or empty when no base is built).

work=$(mktemp -d)
bench_cleanup() {
  if [ -n "$base" ] && [ -d "$work/base-src" ]; then
    git -C "$here" worktree remove --force "$work/base-src" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap bench_cleanup EXIT

# build_base WHAT JOBS "TARGETS" [CMAKE ARGUMENTS...]: a Release build of the
# targets of $base in $work/base-build, or in $work/$base_dir when base_dir
# is set (sources in $work/base-src, made once); sets rev to the revision's
# short name. The logs' ends are shown when a step fails.
build_base() {
  local what=$1 jobs=$2 targets=$3 dir=$work/${base_dir:-base-build}
  shift 3
  rev=$(git -C "$here" rev-parse --short "$base")
  echo "building the $what of $rev ..."
  [ -d "$work/base-src" ] || git -C "$here" worktree add --detach "$work/base-src" "$rev" >/dev/null 2>&1
  cmake -S "$work/base-src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" \
    >"$work/base-cmake.log" 2>&1 || { tail -20 "$work/base-cmake.log"; exit 1; }
  # shellcheck disable=SC2086  # the targets are blank-separated words
  cmake --build "$dir" -j "$jobs" --target $targets >"$work/base-build.log" 2>&1 ||
    { tail -20 "$work/base-build.log"; exit 1; }
}

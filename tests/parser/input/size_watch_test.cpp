// A sentence past -mis is read on without being kept: what it tells must be
// what the whole reading tells, word for word, in the same order, with the
// same status.  Generated inputs from fixed seeds are read both ways (the
// larger sweep: bench/parser_watch_sweep.cpp).
#include <gtest/gtest.h>

#include <string>

#include "watch_compare.h"

namespace {

std::string scratch_file() {
  return watch_compare::scratch_folder(testing::TempDir()) + "size_watch_" + std::to_string(getpid());
}

// Shapes that the reading past the bound once told otherwise, or where it
// wrote past its rows (the sanitizer build sees the write).
TEST(SizeWatch, ShapesOnceToldOtherwise) {
  using watch_compare::SDAG;
  using watch_compare::UDAG;
  struct shape {
    watch_compare::language lang;
    int bound;
    std::string text;
  } shapes[] = {
      // Sources kept past the tokens kept.
      {UDAG, 2, "##DAG BEGIN\n1 tN 2 13 tN 14 14 tN 15 15 18 18\n##DAG END\n"},
      {UDAG, 1, "##DAG BEGIN\n1 tN 2 11 tN 12 12 tN 13\n##DAG END\n"},
      {UDAG, 1, "##DAG BEGIN\n1 tN 2 40 tN 41 41 tN 42 " + std::string(60, ' ') + "42 tN 43 43 tN 44\n##DAG END\n"},
      // An empty form first in a position.
      {SDAG, 0, "##SDAG BEGIN\n( '' ) ( tN '' '' )\n##SDAG END\n"},
      // A transition rejected just before a syntax error: between the
      // global recovery and the place it resumes.
      {UDAG, 2, "##DAG BEGIN\n1 tN 2 2 tN 3 3 tN 5 3 tN 4 x y\n##DAG END\n"},
      // A syntax error after a transition dropped, at -mis 0: the recovery
      // resumes on the end line.
      {UDAG, 0, "##DAG BEGIN\n1 tN 2 2 tN 3 x y\n##DAG END\n##DAG BEGIN\n1 tPN 2 2 tV 3\n##DAG END\n"},
      // A source that goes back with a target out of range: the range is
      // told.
      {UDAG, 1, "##DAG BEGIN\n1 tN 2 2 tN 5 5 tN 6 4 tN 100000\n##DAG END\n"},
      {UDAG, 1, "##DAG BEGIN\n1 tN 2 2 tN 5 5 tN 6 5 tN 5000 4 tN 100000\n##DAG END\n"},
  };
  const std::string path = scratch_file();
  for (const shape& c : shapes) {
    const watch_compare::input in = {c.lang, watch_compare::options_for(c.lang, c.bound), c.text, false};
    SCOPED_TRACE(watch_compare::replay(in));
    const watch_compare::reading watched = watch_compare::read(in, path, true);
    const watch_compare::reading whole = watch_compare::read(in, path, false);
    EXPECT_EQ(watched.messages, whole.messages);
    EXPECT_EQ(watched.status, whole.status);
    EXPECT_EQ(watched.parsed, whole.parsed);
  }
  remove(path.c_str());
}

TEST(SizeWatch, TellsWhatTheWholeReadingTells) {
  const std::string path = scratch_file();
  constexpr uint64_t seeds = 3000;
  int failures = 0;
  for (uint64_t seed = 1; seed <= seeds && failures < 5; seed++) {
    const watch_compare::input in = watch_compare::generate(seed);
    const watch_compare::reading watched = watch_compare::read(in, path, true);
    const watch_compare::reading whole = watch_compare::read(in, path, false);
    if (watched.messages == whole.messages && watched.status == whole.status && watched.parsed == whole.parsed)
      continue;
    failures++;
    ADD_FAILURE() << "seed " << seed << ": " << watch_compare::replay(in) << "\n--- whole reading, status "
                  << whole.status << ":\n"
                  << whole.messages << whole.parsed << "--- past the bound, status " << watched.status << ":\n"
                  << watched.messages << watched.parsed;
  }
  remove(path.c_str());
}

}  // namespace


// The reading of a sentence past -mis, compared with the reading that keeps
// the sentence whole: generated inputs, one per seed, in the three languages
// the watch reads (unfolded DAGs, sentence DAGs, plain sequences), each read
// through the driver twice, the watch on and then kept off, and the two
// error streams, statuses and parsed sentences compared.
//
// The inputs are small and dense in what the watch must tell as the whole
// reading does: syntax errors (a missing state or parenthesis, a word too
// many, a parenthesis too many) that end in a global recovery, lexical
// errors, states that go back, repeat, come out of order, are 0 or jump out
// of range, duplicate tokens and forms, unknown words, compound words,
// words the lookup refuses, end markers, empty quoted forms, annotations
// and comments, sentences without their end line, several sentences an
// input.  The bound is drawn from 0 to 5, so that most sentences pass it
// at one place or another.
//
// Used by the input layer's tests (a few thousand seeds) and by the sweep of
// bench/parser_watch_sweep.cpp (many more).  The driver's hooks must be
// installed (kdearley_install_hooks) and the shipped grammar linked.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dag_readers.h"
#include "idag.h"
#include "kdearley_main.h"
#include "kderr.h"
#include "size_watch.h"
#include "stderr_capture.h"

namespace watch_compare {

// A small generator with a fixed sequence per seed (splitmix64).
struct rng {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <size_t N>
  const char* pick(const char* const (&items)[N]) {
    return items[below(static_cast<int>(N))];
  }
};

enum language { UDAG, SDAG, STRING };
constexpr const char* language_option[] = {"-udag", "-sdag", "-string"};

// Words of the three languages: mostly the grammar's classes; else unknown
// words, compound words (the suffix gives the class; a component string is
// refused), the end marker, quoted and empty forms, a number.
constexpr const char* classes[] = {"tN", "tN", "tV", "tV", "tPN", "tDET", "tADJ"};
constexpr const char* odd_words[] = {"tZZ",  "tQQ", "tN__tV", "x__tN",             "tN__x*",   "'tV'",
                                     "\"tN\"", "''",  "17",     "_End_Of_Sentence_", "tV__y__z*"};
// What breaks the grammar's form or the scanner's: lexical errors and
// stray tokens, and comments.
constexpr const char* breaks[] = {"*", "}", "\\", "\x01", "/* c */", "{ note }", "// line\n", "#"};

// How often a seed's sentences go wrong, in percent: at each step, a
// defect; at each word, an odd one.
// A sentence past the bound tells what it tells once it is past: most
// sentences are clean up to about the bound (`clean` transitions or
// positions), where a defect before the bound would have it kept whole.
struct density {
  int defect, odd;
  int clean;
};

inline void add_word(rng& r, const density& d, std::string& s) {
  s += r.chance(d.odd) ? r.pick(odd_words) : r.pick(classes);
  s += r.chance(15) ? "\n" : " ";
}

// An unfolded DAG sentence: transitions from the current state, most of
// them well formed, some with a defect.
inline void udag_sentence(rng& r, const density& d, std::string& s, bool end_line) {
  s += "##DAG BEGIN\n";
  int p = 1;
  const int transitions = 1 + r.below(12);
  for (int k = 0; k < transitions; k++) {
    int from = p, to = p + 1 + (r.chance(15) ? 1 : 0);
    enum { BACK, NOT_LATER, FAR, BACK_AND_FAR, ZERO, EARLIER_TARGET, AHEAD, NO_STATE, TWO_WORDS, STRAY, BREAK, NONE };
    const int defect = k >= d.clean && r.chance(d.defect) ? r.below(NONE) : NONE;
    switch (defect) {
      case BACK: from = p > 1 ? p - 1 - r.below(p - 1) : p; break;
      case NOT_LATER: to = from - r.below(2); break;
      case FAR: to = from + 3 + (r.chance(50) ? r.below(30) : r.below(100000)); break;
      case BACK_AND_FAR:
        from = p > 1 ? p - 1 : p;
        to = from + 3 + (r.chance(50) ? r.below(30) : r.below(100000));
        break;
      case ZERO: (r.chance(50) ? from : to) = 0; break;
      case EARLIER_TARGET: to = from + 1 - r.below(2); break;
      // A source far past the target before it: the states between are
      // dead ends.
      case AHEAD:
        from = p + 2 + r.below(15);
        to = from + 1;
        break;
    }
    if (defect == NO_STATE) {
      // A transition without its target state, or its source.
      s += std::to_string(from) + " ";
      add_word(r, d, s);
    } else if (defect == TWO_WORDS) {
      s += std::to_string(from) + " ";
      add_word(r, d, s);
      add_word(r, d, s);
      if (r.chance(50)) s += std::to_string(to) + " ";
    } else if (defect == STRAY) {
      // A word where a source is expected, after a transition that is
      // rejected or not.
      if (r.chance(70)) s += std::to_string(from) + " tN " + std::to_string(from + 1 - r.below(3)) + " ";
      add_word(r, d, s);
      if (r.chance(60)) add_word(r, d, s);
    } else if (defect == BREAK) {
      s += r.pick(breaks);
      s += " ";
    } else {
      s += std::to_string(from) + " ";
      add_word(r, d, s);
      s += std::to_string(to) + (r.chance(20) ? "\n" : " ");
      // The same transition again (a duplicate token, or another word).
      if (r.chance(15)) {
        s += std::to_string(from) + " ";
        add_word(r, d, s);
        s += std::to_string(to) + " ";
      }
    }
    // Mostly on to the target; else another transition of the same source.
    if (defect == AHEAD || !r.chance(20)) p = to > p && (defect == AHEAD || to < p + 3) ? to : p + 1;
  }
  s += "\n";
  if (end_line) s += "##DAG END\n";
}

// A sentence DAG: positions, each an optional head, "(", its alternatives
// (duplicates among them, annotations after some) and ")"; some broken.
inline void sdag_sentence(rng& r, const density& d, std::string& s, bool end_line) {
  s += "##SDAG BEGIN\n";
  const int positions = 1 + r.below(10);
  for (int k = 0; k < positions; k++) {
    const int defect = k >= d.clean && r.chance(d.defect) ? r.below(17) : 17;
    if (r.chance(60)) s += "w" + std::to_string(k) + " ";
    if (defect >= 5) s += "( ";  // below: no "("
    const int alternatives = defect < 8 ? 0 : 1 + r.below(4);
    const char* last = nullptr;
    for (int a = 0; a < alternatives; a++) {
      const char* w = last && r.chance(20) ? last : r.chance(d.odd) ? r.pick(odd_words) : r.pick(classes);
      s += w;
      s += " ";
      last = w;
      if (r.chance(15)) s += r.chance(80) ? "[|0.5|] " : "[|-1|] ";
    }
    if (defect >= 8 && defect < 11) {
      s += r.pick(breaks);
      s += " ";
    }
    if (defect < 11 || defect >= 14) s += ")";  // else no ")"
    if (defect >= 14 && defect < 17) s += " )";  // one too many
    s += r.chance(15) ? "\n" : " ";
  }
  s += "\n";
  if (end_line) s += "##SDAG END\n";
}

// A plain sequence: words, an end line ending it.
inline void string_sentence(rng& r, const density& d, std::string& s, bool end_line) {
  const int length = 1 + r.below(12);
  for (int k = 0; k < length; k++) {
    if (k >= d.clean && r.chance(d.defect / 2)) {
      s += r.pick(breaks);
      s += " ";
    }
    add_word(r, d, s);
  }
  s += "\n";
  if (end_line) s += "##DAG END\n";
}

// The input of a seed: its language, options and text.
struct input {
  language lang;
  std::vector<std::string> options;
  std::string text;
  bool from_stdin;
};

// The options of a reading in `lang` at -mis `bound`.
inline std::vector<std::string> options_for(language lang, int bound) {
  return {"parser", "-nt", language_option[lang], "-mis", std::to_string(bound)};
}

inline input generate(uint64_t seed) {
  rng r{seed * 0x2545F4914F6CDD1Dull + 1};
  input in;
  in.lang = static_cast<language>(r.below(3));
  const int bound = r.below(6);
  in.options = options_for(in.lang, bound);
  if (r.chance(30)) in.options.push_back("-t");
  in.from_stdin = r.chance(20);
  constexpr int rates[] = {0, 3, 8, 15, 30};
  density d = {rates[r.below(5)], rates[r.below(5)], 0};
  const int sentences = 1 + r.below(3);
  for (int k = 0; k < sentences; k++) {
    const bool end_line = k + 1 < sentences || r.chance(80);
    d.clean = r.chance(70) ? bound + r.below(3) : 0;
    if (in.lang == UDAG)
      udag_sentence(r, d, in.text, end_line);
    else if (in.lang == SDAG)
      sdag_sentence(r, d, in.text, end_line);
    else
      string_sentence(r, d, in.text, end_line);
  }
  return in;
}

// What a reading told: the error stream (timing lines without their times),
// the exit status, and per sentence parsed its final state and pairs.
struct reading {
  std::string messages;
  int status;
  std::string parsed;
};

inline std::string parsed_sentences;
inline int record_parsed(int action) {
  if (action == -5)
    parsed_sentences += "n=" + std::to_string(idag.final_state) + " pairs=" +
                        std::to_string(idag.terminal_transition_count) + "\n";
  return 1;
}

// A timing line's time, " (12ms)" at its end, is cut.
inline std::string without_times(const std::string& text) {
  std::string out, line;
  for (char c : text) {
    line += c;
    if (c != '\n') continue;
    if (line[0] == '\t') {
      const size_t at = line.rfind(" (");
      if (at != std::string::npos && line.size() >= 3 && line[line.size() - 2] == ')') line = line.substr(0, at) + "\n";
    }
    out += line;
    line.clear();
  }
  return out + line;
}

// A folder for the scratch file of the inputs: one in memory when the
// system has it (each seed writes its input twice, which a disk under load
// makes ten times slower), else `otherwise`.
inline std::string scratch_folder(const std::string& otherwise) {
  return access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : otherwise;
}

// Reads `in` through the driver, the watch on or kept off; `path` is the
// file the text is written to.
inline reading read(const input& in, const std::string& path, bool watched) {
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(in.text.data(), 1, in.text.size(), f);
  fclose(f);
  std::vector<std::string> options = in.options;
  std::vector<char*> argv;
  for (std::string& o : options) argv.push_back(&o[0]);
  argv.push_back(nullptr);
  int (*saved_parser)(int) = main_parser;
  main_parser = record_parsed;
  parsed_sentences.clear();
  watch_kept_off = !watched;
  reading out;
  {
    stderr_capture messages;
    kdtty_is_stderr = true;  // the traces of -t among the messages
    kdearley_options(static_cast<int>(argv.size()) - 1, argv.data());
    kdtty = kdstderr;
    kderrmngr.nbmess[0] = kderrmngr.nbmess[1] = kderrmngr.nbmess[2] = 0;
    if (in.from_stdin) {
      FILE* saved_stdin = stdin;
      stdin = fopen(path.c_str(), "rb");
      earley_run(nullptr);
      fclose(stdin);
      stdin = saved_stdin;
    } else {
      earley_run(path.c_str());
    }
    out.status = kdearley_exit_status();
    out.messages = without_times(messages.text());
  }
  watch_kept_off = false;
  main_parser = saved_parser;
  out.parsed = parsed_sentences;
  return out;
}

// The shell text that writes the seed's input and reads it, for a report.
inline std::string replay(const input& in) {
  std::string quoted;
  for (char c : in.text) {
    if (c == '\'')
      quoted += "'\\''";
    else if (c == '\n')
      quoted += "\\n";
    else if (c == '\\')
      quoted += "\\\\";
    else if (static_cast<unsigned char>(c) < 32)  // in octal, as printf reads it
      quoted += {'\\', '0', static_cast<char>('0' + c / 8), static_cast<char>('0' + c % 8)};
    else if (c == '%')
      quoted += "%%";
    else
      quoted += c;
  }
  std::string command = "printf '" + quoted + "' > in; parser";
  for (size_t k = 1; k < in.options.size(); k++) command += " " + in.options[k];
  return command + (in.from_stdin ? " < in" : " in");
}

}  // namespace watch_compare

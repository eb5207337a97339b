// recovery_cases: the inputs of the recovery speed benchmark
// (parser_recovery_speed.sh), all seeded.
//
//   recovery_cases grammar <out.kdg>
//   recovery_cases sentences <out.sdag> <words> <width> <count> <seed>
//   recovery_cases corrupt <grammar.kdg> <in.sdag> <out.sdag> <kind> <errors> <seed>
//
// grammar: the frames grammar, a lexicon of 4,710 terminals named by their
// class, verbs by their frame (n_12, v1_40 a verb with an object, vs_3 one
// with a clause), one production per terminal, over a small phrase grammar:
//   S -> NP VP | S C S,  NP -> D N | D AP N | N | NP PP,  AP -> A | A AP,
//   VP -> V0 | V1 NP | V2 NP PP | VS S | VP PP | R VP,  PP -> P NP.
// sentences: sentences of that grammar of exactly <words> words, each word
// listing its terminal and <width> - 1 other terminals of its group (the
// verb frames are one group, each other class its own), in random order.
// corrupt: each sentence of the file with <errors> distinct positions
// changed by one kind of error:
//   replace  the position's terminals replaced by as many others; on the
//            frames grammar terminals of a group that cannot follow the
//            group of the word before (or begin a sentence), so that no
//            production accepts them there; on another grammar terminals
//            drawn at random among those the position did not list;
//   delete   the word deleted;
//   insert   a word inserted before it, with <width> terminals of one group
//            drawn at random (on another grammar drawn at random).
// The number annotations of the words are drawn too.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_rng.h"

namespace {

using bench::rng;

// Word classes: the terminal name prefixes, their sizes and groups.
struct word_class {
  const char* name;
  const char* nt;
  int size;
  int group;
};
const word_class classes[] = {
    {"d", "D", 40, 0},    {"a", "A", 800, 1},  {"n", "N", 2400, 2}, {"p", "P", 60, 3},   {"c", "C", 10, 4},
    {"r", "R", 200, 5},   {"v0", "V0", 300, 6}, {"v1", "V1", 500, 6}, {"v2", "V2", 250, 6}, {"vs", "VS", 150, 6},
};
const int class_nb = sizeof classes / sizeof classes[0];
const int group_nb = 7;

// The phrase grammar; a symbol is a phrase name or a class (by its
// non-terminal's name).
struct rule {
  const char* lhs;
  std::vector<std::string> rhs;
  double weight;  // the share of its left side's productions, for sampling
};
const std::vector<rule>& rules() {
  static const std::vector<rule> r = {
      {"S", {"NP", "VP"}, 0.8},         {"S", {"S", "C", "S"}, 0.2},      {"NP", {"D", "N"}, 0.4},
      {"NP", {"D", "AP", "N"}, 0.2},    {"NP", {"N"}, 0.25},              {"NP", {"NP", "PP"}, 0.15},
      {"AP", {"A"}, 0.7},               {"AP", {"A", "AP"}, 0.3},         {"VP", {"V0"}, 0.2},
      {"VP", {"V1", "NP"}, 0.3},        {"VP", {"V2", "NP", "PP"}, 0.15}, {"VP", {"VS", "S"}, 0.1},
      {"VP", {"VP", "PP"}, 0.15},       {"VP", {"R", "VP"}, 0.1},         {"PP", {"P", "NP"}, 1.0},
  };
  return r;
}

int class_of_nt(const std::string& s) {
  for (int c = 0; c < class_nb; c++)
    if (s == classes[c].nt) return c;
  return -1;
}

std::string t_name(int c, int i) { return std::string(classes[c].name) + "_" + std::to_string(i); }

// The class of a terminal name of the frames grammar, -1 for any other.
int class_of_t(const std::string& t) {
  size_t u = t.find('_');
  if (u == std::string::npos) return -1;
  std::string prefix = t.substr(0, u);
  for (int c = 0; c < class_nb; c++)
    if (prefix == classes[c].name) return c;
  return -1;
}

int write_grammar(FILE* f) {
  fprintf(f, "# Synthetic grammar of a large lexicon with verb frames, written by recovery_cases.\n");
  int k = 0;
  for (int c = 0; c < class_nb; c++)
    for (int i = 1; i <= classes[c].size; i++, k++)
      fprintf(f, "%s%s", k % 40 == 0 ? (k > 0 ? "\n%terminals " : "%terminals ") : " ", t_name(c, i).c_str());
  fprintf(f, "\n%%nonterminals S NP AP VP PP");
  for (int c = 0; c < class_nb; c++) fprintf(f, " %s", classes[c].nt);
  fprintf(f, "\n\n0 AXIOM -> S\n");
  for (const rule& r : rules()) {
    fprintf(f, "%.6f %s ->", std::log10(r.weight), r.lhs);
    for (const std::string& x : r.rhs) fprintf(f, " %s", x.c_str());
    fprintf(f, "\n");
  }
  for (int c = 0; c < class_nb; c++)
    for (int i = 1; i <= classes[c].size; i++)
      fprintf(f, "%.6f %s -> %s\n", -std::log10(static_cast<double>(classes[c].size)), classes[c].nt,
              t_name(c, i).c_str());
  return 0;
}

// Class bigrams of the phrase grammar (which class can follow which, which
// can begin a sentence); it has no empty production.
struct bigrams {
  bool follows[class_nb][class_nb] = {};
  bool begins[class_nb] = {};

  bigrams() {
    std::map<std::string, std::set<int>> first, last;
    for (int c = 0; c < class_nb; c++) first[classes[c].nt] = last[classes[c].nt] = {c};
    for (bool changed = true; changed;) {
      changed = false;
      for (const rule& r : rules()) {
        for (int c : std::set<int>(first[r.rhs.front()])) changed |= first[r.lhs].insert(c).second;
        for (int c : std::set<int>(last[r.rhs.back()])) changed |= last[r.lhs].insert(c).second;
      }
    }
    // FOLLOW at the class level: what follows a symbol inside a production,
    // and what follows the left side after the last symbol.
    std::map<std::string, std::set<int>> follow;
    for (bool changed = true; changed;) {
      changed = false;
      for (const rule& r : rules())
        for (size_t i = 0; i < r.rhs.size(); i++) {
          const std::set<int>& next = i + 1 < r.rhs.size() ? first[r.rhs[i + 1]] : follow[r.lhs];
          for (int c : std::set<int>(next)) changed |= follow[r.rhs[i]].insert(c).second;
        }
    }
    for (int c = 0; c < class_nb; c++)
      for (int d : follow[classes[c].nt]) follows[c][d] = true;
    for (int c : first["S"]) begins[c] = true;
  }
};

struct sampler {
  rng r;
  std::vector<int> out;  // classes

  void expand(const std::string& x, int limit) {
    if (static_cast<int>(out.size()) > limit) return;
    int c = class_of_nt(x);
    if (c >= 0) {
      out.push_back(c);
      return;
    }
    double u = r.unit(), acc = 0;
    const rule* pick = nullptr;
    for (const rule& ru : rules()) {
      if (x != ru.lhs) continue;
      pick = &ru;
      acc += ru.weight;
      if (u < acc) break;
    }
    for (const std::string& y : pick->rhs) expand(y, limit);
  }
};

// The terminals of one word: `width` distinct terminals of one group, the
// class c's terminal first when c >= 0.
std::vector<std::string> word_of_group(rng& r, int group, int c, int width) {
  std::vector<int> members;
  int total = 0;
  for (int k = 0; k < class_nb; k++)
    if (classes[k].group == group) {
      members.push_back(k);
      total += classes[k].size;
    }
  std::vector<std::string> alt;
  if (c >= 0) alt.push_back(t_name(c, 1 + r.below(classes[c].size)));
  width = std::min(width, total);
  while (static_cast<int>(alt.size()) < width) {
    int i = r.below(total), k = 0;
    while (i >= classes[members[static_cast<size_t>(k)]].size) i -= classes[members[static_cast<size_t>(k++)]].size;
    std::string t = t_name(members[static_cast<size_t>(k)], i + 1);
    if (std::find(alt.begin(), alt.end(), t) == alt.end()) alt.push_back(t);
  }
  for (size_t i = alt.size() - 1; i > 0; i--) std::swap(alt[i], alt[static_cast<size_t>(r.below(static_cast<int>(i) + 1))]);
  return alt;
}

using sentence = std::vector<std::vector<std::string>>;

void write_sentence(FILE* f, const sentence& s, rng& r) {
  fprintf(f, "##SDAG BEGIN\n");
  for (size_t w = 0; w < s.size(); w++) {
    fprintf(f, "w%zu (", w + 1);
    for (const std::string& t : s[w]) fprintf(f, " %s [|%.2f|]", t.c_str(), 0.05 + 0.95 * r.unit());
    fprintf(f, " )\n");
  }
  fprintf(f, "##SDAG END\n");
}

int write_sentences(FILE* f, int words, int width, int count, uint64_t seed) {
  sampler s{rng{seed}, {}};
  rng r{seed * 31 + 7};
  for (int n = 0; n < count;) {
    s.out.clear();
    s.expand("S", words);
    if (static_cast<int>(s.out.size()) != words) continue;
    n++;
    sentence sent;
    for (int c : s.out) sent.push_back(word_of_group(r, classes[c].group, c, width));
    write_sentence(f, sent, r);
  }
  return 0;
}

// The terminals of a grammar file, from its %terminals lines.
std::vector<std::string> grammar_terminals(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> ts;
  while (std::getline(in, line)) {
    if (line.rfind("%terminals", 0) != 0) continue;
    std::istringstream ws(line.substr(10));
    std::string t;
    while (ws >> t) ts.push_back(t);
  }
  return ts;
}

std::vector<sentence> read_sentences(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::vector<sentence> out;
  sentence cur;
  while (std::getline(in, line)) {
    if (line.rfind("##SDAG BEGIN", 0) == 0) {
      cur.clear();
    } else if (line.rfind("##SDAG END", 0) == 0) {
      out.push_back(cur);
    } else {
      std::istringstream ws(line);
      std::string tok;
      std::vector<std::string> ts;
      bool inside = false;
      while (ws >> tok) {
        if (tok == "(") inside = true;
        else if (tok == ")") inside = false;
        else if (inside && tok.rfind("[|", 0) != 0) ts.push_back(tok);
      }
      cur.push_back(ts);
    }
  }
  return out;
}

// The group of a word of the frames grammar (-1 when its terminals are not
// of one).
int group_of(const std::vector<std::string>& w) {
  int g = -1;
  for (const std::string& t : w) {
    int c = class_of_t(t);
    if (c < 0 || (g >= 0 && classes[c].group != g)) return -1;
    g = classes[c].group;
  }
  return g;
}

struct corrupter {
  std::vector<std::string> terminals;  // of the grammar, the end terminal excepted
  bool frames;
  bigrams bg;
  rng r;

  std::vector<std::string> random_word(size_t width, const std::vector<std::string>& not_these) {
    std::vector<std::string> alt;
    width = std::min(width, terminals.size() - not_these.size());
    while (alt.size() < width) {
      const std::string& t = terminals[static_cast<size_t>(r.below(static_cast<int>(terminals.size())))];
      if (std::find(alt.begin(), alt.end(), t) == alt.end() &&
          std::find(not_these.begin(), not_these.end(), t) == not_these.end())
        alt.push_back(t);
    }
    return alt;
  }

  // A group none of whose classes can stand after the word before (-1:
  // the sentence's start), other than `own`.
  int wrong_group(int before, int own) {
    std::vector<int> wrong;
    for (int g = 0; g < group_nb; g++) {
      if (g == own) continue;
      bool fits = false;
      for (int c = 0; c < class_nb; c++) {
        if (classes[c].group != g) continue;
        if (before < 0) fits |= bg.begins[c];
        for (int b = 0; before >= 0 && b < class_nb; b++) fits |= classes[b].group == before && bg.follows[b][c];
      }
      if (!fits) wrong.push_back(g);
    }
    return wrong.empty() ? -1 : wrong[static_cast<size_t>(r.below(static_cast<int>(wrong.size())))];
  }

  sentence corrupt(const sentence& clean, const std::string& kind, int errors) {
    sentence w = clean;
    std::vector<char> chosen = bench::distinct_positions(clean.size(), errors, r);
    // From the right, so that the positions drawn stay valid and the word
    // before a replaced one is still the clean one.
    for (size_t p = clean.size(); p-- > 0;) {
      if (!chosen[p]) continue;
      size_t width = clean[p].size();
      if (kind == "delete") {
        if (w.size() > 1) w.erase(w.begin() + static_cast<long>(p));
      } else if (kind == "insert") {
        std::vector<std::string> word =
            frames ? word_of_group(r, r.below(group_nb), -1, static_cast<int>(width)) : random_word(width, {});
        w.insert(w.begin() + static_cast<long>(p), word);
      } else {
        int g = frames ? wrong_group(p == 0 ? -1 : group_of(clean[p - 1]), group_of(clean[p])) : -1;
        w[p] = g >= 0 ? word_of_group(r, g, -1, static_cast<int>(width)) : random_word(width, clean[p]);
      }
    }
    return w;
  }
};

int write_corrupted(const char* grammar, const char* in, FILE* f, const std::string& kind, int errors,
                    uint64_t seed) {
  corrupter c{grammar_terminals(grammar), false, bigrams(), rng{seed}};
  if (c.terminals.empty()) {
    fprintf(stderr, "recovery_cases: no terminal in %s\n", grammar);
    return 1;
  }
  c.frames = class_of_t(c.terminals.front()) >= 0;
  rng annotations{seed * 31 + 7};
  for (const sentence& s : read_sentences(in)) write_sentence(f, c.corrupt(s, kind, errors), annotations);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage =
      "usage: recovery_cases grammar <out.kdg>\n"
      "       recovery_cases sentences <out.sdag> <words> <width> <count> <seed>\n"
      "       recovery_cases corrupt <grammar.kdg> <in.sdag> <out.sdag> replace|delete|insert <errors> <seed>\n";
  std::string mode = argc > 1 ? argv[1] : "";
  bool ok = (mode == "grammar" && argc == 3) || (mode == "sentences" && argc == 7) ||
            (mode == "corrupt" && argc == 8 &&
             (!strcmp(argv[5], "replace") || !strcmp(argv[5], "delete") || !strcmp(argv[5], "insert")));
  if (!ok) {
    fputs(usage, stderr);
    return 2;
  }
  const char* out = mode == "corrupt" ? argv[4] : argv[2];
  FILE* f = fopen(out, "w");
  if (f == nullptr) {
    perror(out);
    return 1;
  }
  int status;
  if (mode == "grammar")
    status = write_grammar(f);
  else if (mode == "sentences")
    status = write_sentences(f, atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), strtoull(argv[6], nullptr, 10));
  else
    status = write_corrupted(argv[2], argv[3], f, argv[5], atoi(argv[6]), strtoull(argv[7], nullptr, 10));
  if (fclose(f) != 0) status = 1;
  return status;
}

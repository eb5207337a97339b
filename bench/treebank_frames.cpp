// treebank_frames: a frame grammar induced from a dependency treebank
// (CoNLL-U), and the gold terminals of another part of it as one long
// -string input, for the recovery benchmark on long input
// (parser_recovery_speed.sh, its long input -L on the grammars of -G).
//
//   treebank_frames [-x] grammar <train.conllu> <out.kdg>
//   treebank_frames [-x] string <train.conllu> <test.conllu> <words> <out.txt>
//
// A word's frame is its universal part of speech with the relations of its
// dependents in their order, those before it and those after it: NOUN with
// a determiner and an adjective before it and a nominal modifier after it
// is NOUN(det amod * nmod).  With -x the part of speech is the treebank's
// own finer tag (the XPOS column: NN, NNS, VBD, ...), a second grammar of
// more terminals induced from the same part (16,132 against 13,605 on the
// EWT training part).  Each frame of the training part is a terminal
// (f1, f2, ... in the order met), each relation r a non-terminal R_r (a
// subtype's colon written as an underscore), and each word of relation r
// and frame f the production
//   R_r -> R_l1 .. R_lk f R_m1 .. R_mn
// with its dependents' relations l1 .. lk before it and m1 .. mn after it;
// a text is a sequence of sentences (S -> R_root | R_root S).  Weights are
// the log10 relative frequencies per left side.  Frames of more than 29
// dependents are left out.
//
// string: the first <words> words of the test part, each as its frame's
// terminal, on one line; a frame the training part lacks gets a name of its
// own (u1, u2, ...) that the grammar does not know (an unknown word).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct word {
  std::string upos, rel, frame;
  std::vector<std::string> left, right;  // the dependents' relations
};

std::string nt_of(std::string rel) {
  for (char& c : rel)
    if (c == ':') c = '_';
  return "R_" + rel;
}

// Calls f(words) for each sentence of a CoNLL-U file (multi-word tokens and
// empty nodes left out).
// The column of a word's part of speech: UPOS, or XPOS with -x.
size_t tag_column = 3;

template <class F>
bool each_sentence(const char* path, F f) {
  std::ifstream in(path);
  if (!in) {
    perror(path);
    return false;
  }
  std::string line;
  std::vector<word> s;
  std::vector<int> heads;
  auto flush = [&] {
    if (s.empty()) return;
    for (size_t i = 0; i < s.size(); i++) {
      int h = heads[i];
      if (h <= 0 || h > static_cast<int>(s.size())) continue;
      word& hw = s[static_cast<size_t>(h - 1)];
      (static_cast<int>(i) + 1 < h ? hw.left : hw.right).push_back(s[i].rel);
    }
    for (word& w : s) {
      std::string fr = w.upos + "(";
      for (const std::string& r : w.left) fr += r + " ";
      fr += "*";
      for (const std::string& r : w.right) fr += " " + r;
      w.frame = fr + ")";
    }
    f(s);
    s.clear();
    heads.clear();
  };
  while (std::getline(in, line)) {
    if (line.empty()) {
      flush();
      continue;
    }
    if (line[0] == '#') continue;
    std::vector<std::string> col;
    std::stringstream ls(line);
    std::string c;
    while (std::getline(ls, c, '\t')) col.push_back(c);
    if (col.size() != 10 || col[0].find_first_not_of("0123456789") != std::string::npos) continue;
    s.push_back({col[tag_column], col[7], "", {}, {}});
    heads.push_back(atoi(col[6].c_str()));
  }
  flush();
  return true;
}

struct frames {
  std::map<std::string, int> code;  // frame -> terminal number
  std::map<std::pair<std::string, std::string>, long> prods;  // (rel, right side) -> count
  std::map<std::string, long> per_lhs;

  bool read(const char* train) {
    return each_sentence(train, [&](std::vector<word>& s) {
      for (const word& w : s) {
        if (w.left.size() + w.right.size() > 29) continue;
        auto it = code.find(w.frame);
        if (it == code.end()) it = code.emplace(w.frame, static_cast<int>(code.size()) + 1).first;
        std::string rhs;
        for (const std::string& r : w.left) rhs += " " + nt_of(r);
        rhs += " f" + std::to_string(it->second);
        for (const std::string& r : w.right) rhs += " " + nt_of(r);
        prods[{nt_of(w.rel), rhs}]++;
        per_lhs[nt_of(w.rel)]++;
      }
    });
  }
};

int write_grammar(const frames& fr, FILE* f) {
  fprintf(f, "# Frame grammar induced from a treebank, written by treebank_frames.\n");
  for (size_t t = 1; t <= fr.code.size(); t++)
    fprintf(f, "%sf%zu", t % 40 == 1 ? (t > 1 ? "\n%terminals " : "%terminals ") : " ", t);
  fprintf(f, "\n\n0 AXIOM -> S\n-0.045757 S -> R_root S\n-1 S -> R_root\n");
  for (const auto& p : fr.prods)
    fprintf(f, "%.6f %s ->%s\n", std::log10(static_cast<double>(p.second) / fr.per_lhs.at(p.first.first)),
            p.first.first.c_str(), p.first.second.c_str());
  return 0;
}

int write_string(const frames& fr, const char* test, long words, FILE* f) {
  std::map<std::string, int> unknown;
  long n = 0;
  bool ok = each_sentence(test, [&](std::vector<word>& s) {
    for (const word& w : s) {
      if (n >= words) return;
      auto it = fr.code.find(w.frame);
      if (it != fr.code.end()) {
        fprintf(f, "%sf%d", n > 0 ? " " : "", it->second);
      } else {
        auto u = unknown.emplace(w.frame, static_cast<int>(unknown.size()) + 1).first;
        fprintf(f, "%su%d", n > 0 ? " " : "", u->second);
      }
      n++;
    }
  });
  fprintf(f, "\n");
  if (n < words) fprintf(stderr, "treebank_frames: %s has %ld words, not %ld\n", test, n, words);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "-x") == 0) {
    tag_column = 4;
    argv++;
    argc--;
  }
  std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "grammar" && argc == 4) || (mode == "string" && argc == 6))) {
    fputs("usage: treebank_frames [-x] grammar <train.conllu> <out.kdg>\n"
          "       treebank_frames [-x] string <train.conllu> <test.conllu> <words> <out.txt>\n",
          stderr);
    return 2;
  }
  frames fr;
  if (!fr.read(argv[2])) return 1;
  const char* out = mode == "grammar" ? argv[3] : argv[5];
  FILE* f = fopen(out, "w");
  if (f == nullptr) {
    perror(out);
    return 1;
  }
  int status = mode == "grammar" ? write_grammar(fr, f) : write_string(fr, argv[3], atol(argv[4]), f);
  if (fclose(f) != 0) status = 1;
  return status;
}

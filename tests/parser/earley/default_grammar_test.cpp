// The parser program on the default grammar: for every sentence of the
// shipped examples and of a more ambiguous fixture, the -ptn line and the
// -pp listing printed by the program are checked against an enumeration of
// all derivation trees.  The enumeration reads the grammar source and the
// sentence files itself, so it shares nothing with the parser's tables or
// forest code.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "earley_support.h"

namespace {

struct production {
  std::string lhs;
  std::vector<std::string> rhs;
};

// Productions in file order, numbered from 1.
std::vector<production> read_grammar(const std::string& path) {
  std::vector<production> prods(1);
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ws(line);
    std::string weight, lhs, arrow, sym;
    if (!(ws >> weight) || weight[0] == '#' || weight[0] == '%') continue;
    ws >> lhs >> arrow;
    EXPECT_EQ(arrow, "->") << line;
    production p{lhs, {}};
    while (ws >> sym) p.rhs.push_back(sym);
    prods.push_back(p);
  }
  return prods;
}

// Each sentence: per word position, its terminal names.
using sentence_words = std::vector<std::set<std::string>>;

std::vector<sentence_words> read_sentences(const std::string& path) {
  std::vector<sentence_words> out;
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("##SDAG BEGIN", 0) == 0) {
      out.emplace_back();
      continue;
    }
    if (line.rfind("##SDAG", 0) == 0 || out.empty()) continue;
    std::istringstream ws(line);
    std::string tok;
    bool inside = false;
    while (ws >> tok) {
      if (tok == "(") {
        inside = true;
        out.back().emplace_back();
      } else if (tok == ")") {
        inside = false;
      } else if (inside && tok.rfind("[|", 0) != 0) {
        out.back().back().insert(tok);
      }
    }
  }
  return out;
}

// Every derivation tree of a sentence, each as the list of its production
// instances written the way the -pp listing writes them (without the
// instance number).
class enumerator {
 public:
  using tree = std::vector<std::string>;

  enumerator(const std::vector<production>& prods, const sentence_words& words) : prods_(prods), words_(words) {
    for (const production& p : prods_) nonterminals_.insert(p.lhs);
  }

  std::vector<tree> trees() { return of("AXIOM", 1, static_cast<int>(words_.size()) + 1); }
  bool is_terminal(const std::string& X) const { return nonterminals_.count(X) == 0; }

 private:
  using key = std::tuple<std::string, int, int>;
  struct span {
    int i, j;
  };

  const std::vector<production>& prods_;
  const sentence_words& words_;
  std::set<std::string> nonterminals_;
  std::map<key, std::vector<tree>> memo_;
  std::set<key> active_;

  std::vector<tree> of(const std::string& A, int i, int j) {
    key k{A, i, j};
    auto hit = memo_.find(k);
    if (hit != memo_.end()) return hit->second;
    if (!active_.insert(k).second) {
      ADD_FAILURE() << "the grammar derives " << A << " from itself";
      return {};
    }
    std::vector<tree> out;
    std::vector<span> spans;
    for (size_t p = 1; p < prods_.size(); p++)
      if (prods_[p].lhs == A) place(p, i, j, i, &spans, &out);
    active_.erase(k);
    memo_[k] = out;
    return out;
  }

  // Places p's right-hand symbols from the current one on, starting at
  // state `at`, then combines the children's trees.
  void place(size_t p, int i, int j, int at, std::vector<span>* spans, std::vector<tree>* out) {
    const std::vector<std::string>& rhs = prods_[p].rhs;
    size_t k = spans->size();
    if (k == rhs.size()) {
      if (at == j) combine(p, i, j, *spans, out);
      return;
    }
    if (is_terminal(rhs[k])) {
      if (at < j && words_[static_cast<size_t>(at - 1)].count(rhs[k])) {
        spans->push_back({at, at + 1});
        place(p, i, j, at + 1, spans, out);
        spans->pop_back();
      }
      return;
    }
    for (int b = at; b <= j; b++) {
      spans->push_back({at, b});
      place(p, i, j, b, spans, out);
      spans->pop_back();
    }
  }

  void combine(size_t p, int i, int j, const std::vector<span>& spans, std::vector<tree>* out) {
    const production& P = prods_[p];
    std::ostringstream line;
    line << p << ":<" << P.lhs << "[" << i << ".." << j << "]> \t= ";
    std::vector<tree> partial{{}};
    for (size_t k = 0; k < P.rhs.size(); k++) {
      const std::string& X = P.rhs[k];
      std::string where = "[" + std::to_string(spans[k].i) + ".." + std::to_string(spans[k].j) + "]";
      if (is_terminal(X)) {
        line << "\"" << X << "\"" << where << " ";
        continue;
      }
      line << "<" << X << where << "> ";
      std::vector<tree> below = of(X, spans[k].i, spans[k].j), grown;
      for (const tree& left : partial)
        for (const tree& t : below) {
          grown.push_back(left);
          grown.back().insert(grown.back().end(), t.begin(), t.end());
        }
      partial.swap(grown);
    }
    line << ";";
    for (tree& t : partial) {
      t.push_back(line.str());
      out->push_back(t);
    }
  }
};

// The signature line of the forest made of the instances `used`.
std::string signature(const std::set<std::string>& used, size_t tree_count) {
  std::set<std::string> aij, tij;
  size_t size = 0;
  for (const std::string& line : used) {
    size_t colon = line.find(':'), eq = line.find("\t= ");
    aij.insert(line.substr(colon + 1, line.find('>') - colon));
    size++;
    std::istringstream rhs(line.substr(eq + 3));
    std::string item;
    while (rhs >> item && item != ";") {
      (item[0] == '<' ? aij : tij).insert(item);
      size++;
    }
  }
  std::ostringstream o;
  o << "Shared Parse Forest = (|N|=" << aij.size() << ", |T|=" << tij.size() << ", |P|=" << used.size()
    << ", S=1, |outpuG|=" << size << ", TreeCount=" << tree_count << ")\n";
  return o.str();
}

// Runs the parser program on a sentence file and answers its standard
// output, one piece per sentence.
std::vector<std::string> run_parser(const std::string& options, const std::string& file) {
  std::string command = std::string(PARSER_PROGRAM) + " -nt -sdag " + options + " " + file;
  FILE* p = popen(command.c_str(), "r");
  EXPECT_NE(p, nullptr);
  if (p == nullptr) return {};
  std::vector<std::string> out;
  char buf[4096];
  while (fgets(buf, sizeof buf, p) != nullptr) {
    std::string line(buf);
    // A signature line ends a sentence's output; a listing restarts its
    // numbering at 1 with each sentence.
    if (out.empty() || out.back().rfind("Shared", 0) == 0 || line.rfind("1/", 0) == 0) out.emplace_back();
    out.back() += line;
  }
  int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return out;
}

TEST(DefaultGrammar, ProgramForestsMatchTheEnumeratedDerivations) {
  std::vector<production> prods = read_grammar(std::string(TEST_SOURCE_DIR) + "/examples/grammar/default.kdg");
  ASSERT_GT(prods.size(), 1u);
  const std::string files[] = {std::string(TEST_SOURCE_DIR) + "/examples/sentences/sentences.sdag",
                               std::string(TEST_DATA_DIR) + "/parser/ambiguous.sdag"};
  for (const std::string& file : files) {
    std::vector<sentence_words> sentences = read_sentences(file);
    std::vector<std::string> ptn = run_parser("-ptn", file);
    std::vector<std::string> pp = run_parser("-pp", file);
    ASSERT_EQ(ptn.size(), sentences.size()) << file;
    ASSERT_EQ(pp.size(), sentences.size()) << file;
    for (size_t s = 0; s < sentences.size(); s++) {
      SCOPED_TRACE(file + ", sentence " + std::to_string(s + 1));
      enumerator e(prods, sentences[s]);
      std::vector<enumerator::tree> trees = e.trees();
      std::set<std::string> used;
      for (const enumerator::tree& t : trees) used.insert(t.begin(), t.end());
      ASSERT_FALSE(trees.empty());
      EXPECT_EQ(ptn[s], signature(used, trees.size()));

      std::vector<int> numbers;
      std::multiset<std::string> listed = earley_test::pp_lines(pp[s], &numbers);
      EXPECT_EQ(listed, std::multiset<std::string>(used.begin(), used.end())) << pp[s];
      for (size_t k = 0; k < numbers.size(); k++) EXPECT_EQ(numbers[k], static_cast<int>(k) + 1) << pp[s];
    }
  }
}

}  // namespace

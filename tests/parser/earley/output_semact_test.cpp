// The forest output module: the map letters and options, run on sentences
// read by the real readers over small grammars compiled here; the XML is
// read back by xmllint and its element counts are checked against the
// forest that a brute-force enumeration of the lattice gives.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "compiled_grammar.h"
#include "dag_readers.h"
#include "dag_scanner.h"
#include "earley_support.h"
#include "for_semact.h"
#include "grammar_compiler.h"
#include "kdearley_main.h"
#include "kdearley_parser.h"
#include "kderr.h"
#include "kdlexicalizer.h"
#include "kdparse.h"
#include "kdspf.h"
#include "kdstr.h"
#include "kdtkn.h"
#include "output_semact.h"
#include "terminal_lookup.h"

namespace {

std::string scratch(const std::string& name) { return "/tmp/output_semact_" + std::to_string(getpid()) + "_" + name; }

[[maybe_unused]] std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Standard output of a shell command (and its status through *status).
[[maybe_unused]] std::string shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  int s = pclose(p);
  if (status != nullptr) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

struct output {
  std::string out, err;
};

// Runs the parser's option decoding and one run over the inputs (each a
// file of its own) with the grammar installed, as the program does.
output run_parser(const std::string& grammar, const std::vector<std::string>& inputs, std::vector<std::string> options) {
  kdg_grammar g;
  std::string error;
  EXPECT_TRUE(kdg_compile(grammar, "test.kdg", 0, &g, &error)) << error;
  const kddfa_comb* saved_dico = terminal_dico;
  spf.compiledG = g.grammar;
  lexicalizer_tables = &g.lexicalizer;
  lexicalizer_forget_grammar();
  logprob_tables = &g.logprobs;
  terminal_dico = &g.dico;
  input_end_terminal = -g.grammar.minus_t_nb;
  std::vector<std::string> paths;
  for (size_t k = 0; k < inputs.size(); k++) {
    paths.push_back(scratch("in" + std::to_string(k)));
    std::ofstream(paths.back()) << inputs[k];
  }
  options.insert(options.begin(), "parser");
  options.insert(options.begin() + 1, "-nt");
  std::vector<char*> argv;
  for (std::string& o : options) argv.push_back(&o[0]);
  argv.push_back(nullptr);
  FILE* saved_out = kdstdout;
  FILE* saved_err = kdstderr;
  kdstdout = tmpfile();
  kdstderr = tmpfile();
  kdearley_options(static_cast<int>(argv.size()) - 1, argv.data());
  kdtty = kdstderr;
  main_parser = kdearley_parse_it;
  // The readers open and close the token buffer and the string table
  // themselves: hand over those that other tests opened, and reopen them.
  bool tokens_open = kdplocals.blocks != nullptr, strings_open = kdstrmngr.entries != nullptr;
  if (tokens_open) kdtkn_mngr(-10, 0);
  for (const std::string& p : paths) earley_run(p.c_str());
  // The paths are freed below: a run must not leave their names behind.
  EXPECT_EQ(earley_input_name, nullptr);
  output_semact_end_run();
  if (strings_open) kdstr_mngr(-2);
  if (tokens_open) kdtkn_mngr(-3, 1);
  output result{earley_test::drain(kdstdout), earley_test::drain(kdstderr)};
  kdstdout = saved_out;
  kdstderr = saved_err;
  kderr_mngr(KD_ERR_ZERO_COUNTS);
  for_semact = {};
  for (const std::string& p : paths) unlink(p.c_str());
  terminal_dico = saved_dico;
  input_end_terminal = -compiled_grammar_tables.minus_t_nb;
  lexicalizer_tables = &compiled_lexicalizer_tables;
  logprob_tables = &compiled_logprob_tables;
  spf.compiledG = {};
  dag_kind = 0;
  return result;
}

// S -> tA B, B -> tB: one tree.
const char small_grammar[] = "0 AXIOM -> S\n-0.1 S -> tA B\n-0.2 B -> tB\n";
const char small_dag[] = "##DAG BEGIN\n1 {<F id=\"E12F1\">a</F>} tA 2\n2 {<F id=\"E12F2\">b</F>} tB 3\n##DAG END\n";

// Noun phrases with prepositional attachments: two trees for tN tV tN tP tN.
const char pp_grammar[] =
    "0 AXIOM -> S\n-0.1 S -> NP VP\n-0.2 NP -> tN\n-0.3 NP -> NP PP\n-0.4 VP -> tV NP\n-0.5 VP -> VP PP\n"
    "-0.6 PP -> tP NP\n";
const char pp_dag[] = "##DAG BEGIN\n1 tN 2\n2 tV 3\n3 tN 4\n4 tP 5\n5 tN 6\n##DAG END\n";

// Each letter's exact output on a one-tree forest.  After x has made the
// token tables, the listings show each terminal instance's token label.
TEST(OutputModule, LettersWriteTheirListingsAndXml) {
  const std::string forest =
      "1/3:<B[2..3]> \t= \"tB\"[2..3] ;\n2/2:<S[1..3]> \t= \"tA\"[1..2] <B[2..3]> ;\n3/1:<AXIOM[1..3]> \t= <S[1..3]> ;\n";
  const std::string xml_head = "<E sid=\"E12\" input=\"1 tA 2 2 tB 3\" rcvr=\"0\">\n";
  const std::string forest_xml =
      xml_head +
      "<parse_forest t_nb=\"2\" nt_nb=\"3\" prod_nb=\"3\">\n"
      "  <axiom idref=\"E12N1\"/>\n"
      "  <terminals>\n"
      "    <terminal id=\"T1\" name=\"tB\" realName=\"tB\" form=\"tB\" lb=\"2\" ub=\"3\"/>\n"
      "    <terminal id=\"T2\" name=\"tA\" realName=\"tA\" form=\"tA\" lb=\"1\" ub=\"2\"/>\n"
      "  </terminals>\n"
      "  <non_terminals>\n"
      "    <non_terminal id=\"N1\" name=\"AXIOM\" lb=\"1\" ub=\"3\">\n"
      "      <rule idref=\"E12R_3_1\"/>\n"
      "    </non_terminal>\n"
      "    <non_terminal id=\"N2\" name=\"S\" lb=\"1\" ub=\"3\">\n"
      "      <rule idref=\"E12R_2_2\"/>\n"
      "    </non_terminal>\n"
      "    <non_terminal id=\"N3\" name=\"B\" lb=\"2\" ub=\"3\">\n"
      "      <rule idref=\"E12R_1_3\"/>\n"
      "    </non_terminal>\n"
      "  </non_terminals>\n"
      "  <rules>\n"
      "    <rule id=\"E12R_1_3\">\n"
      "      <!-- 1/3:<B[2..3]> \t= \"{<F id=\"E12F2\">b</F>} tB__tB/tB\"[2..3] ; -->\n"
      "      <lhs_node idref=\"E12N3\"/>\n"
      "      <rhs_node idref=\"E12T1\"/>\n"
      "    </rule>\n"
      "    <rule id=\"E12R_2_2\">\n"
      "      <!-- 2/2:<S[1..3]> \t= \"{<F id=\"E12F1\">a</F>} tA__tA/tA\"[1..2] <B[2..3]> ; -->\n"
      "      <lhs_node idref=\"E12N2\"/>\n"
      "      <rhs_node idref=\"E12T2\"/>\n"
      "      <rhs_node idref=\"E12N3\"/>\n"
      "    </rule>\n"
      "    <rule id=\"E12R_3_1\">\n"
      "      <!-- 3/1:<AXIOM[1..3]> \t= <S[1..3]> ; -->\n"
      "      <lhs_node idref=\"E12N1\"/>\n"
      "      <rhs_node idref=\"E12N2\"/>\n"
      "    </rule>\n"
      "  </rules>\n"
      "</parse_forest>\n"
      "</E>\n";
  const std::string tree_xml = xml_head +
                               "<c_structure>\n"
                               "  <node name=\"AXIOM\" lb=\"1\" ub=\"3\" id=\"E12R_3_1\">\n"
                               "    <node name=\"S\" lb=\"1\" ub=\"3\" id=\"E12R_2_2\">\n"
                               "      <T id=\"E12T2\" name=\"tA\">\n"
                               "        <F id=\"E12F1\">a</F>\n"
                               "      </T>\n"
                               "      <node name=\"B\" lb=\"2\" ub=\"3\" id=\"E12R_1_3\">\n"
                               "        <T id=\"E12T1\" name=\"tB\">\n"
                               "          <F id=\"E12F2\">b</F>\n"
                               "        </T>\n"
                               "      </node>\n"
                               "    </node>\n"
                               "  </node>\n"
                               "</c_structure>\n"
                               "</E>\n";
  const std::string labelled =
      "1/3:<B[2..3]> \t= \"{<F id=\"E12F2\">b</F>} tB__tB/tB\"[2..3] ;\n"
      "2/2:<S[1..3]> \t= \"{<F id=\"E12F1\">a</F>} tA__tA/tA\"[1..2] <B[2..3]> ;\n"
      "3/1:<AXIOM[1..3]> \t= <S[1..3]> ;\n";
  struct {
    const char* map;
    std::string out;
  } cases[] = {
      {"F", forest + "\n"},
      {"f", forest},
      {"i", "Forest signature: (|N|=3, |T|=2, |P|=3, S=1, |outpuG|=7, TreeCount=1)\n"},
      {"t", "\nParse tree #0\n" + forest},
      {"x", forest_xml},
      {"X", tree_xml},
      {"Xf", tree_xml + labelled},
  };
  for (const auto& c : cases) {
    output o = run_parser(small_grammar, {small_dag}, {"-udag", "-m", c.map});
    EXPECT_EQ(o.out, c.out) << c.map;
    EXPECT_EQ(o.err, "") << c.map;
  }
}

// The unique tree leaves out the nodes of helper non-terminals; the
// label of a token escapes the characters the unfolded-DAG reader reads as
// operators and annotations follow the form.
TEST(OutputModule, UniqueTreeAndLabels) {
  const char grammar[] =
      "0 AXIOM -> S\n-0.1 S -> DISJ__A [opt]\n-0.2 DISJ__A -> tA L___PLUS\n-0.3 L___PLUS -> tB\n-0.1 [opt] -> tC\n";
  output o = run_parser(grammar, {"##DAG BEGIN\n1 tA 2\n2 tB 3\n3 tC 4\n##DAG END\n"}, {"-udag", "-m", "X"});
  EXPECT_EQ(o.out,
            "<E sid=\"E0\" input=\"1 tA 2 2 tB 3 3 tC 4\" rcvr=\"0\">\n<c_structure>\n"
            "  <node name=\"AXIOM\" lb=\"1\" ub=\"4\" id=\"E0R_5_1\">\n"
            "    <node name=\"S\" lb=\"1\" ub=\"4\" id=\"E0R_4_2\">\n"
            "      <T id=\"E0T2\" name=\"tA\">\n        \n      </T>\n"
            "      <T id=\"E0T1\" name=\"tB\">\n        \n      </T>\n"
            "      <T id=\"E0T3\" name=\"tC\">\n        \n      </T>\n"
            "    </node>\n  </node>\n</c_structure>\n</E>\n")
      << o.err;
  const char sdag[] =
      "##SDAG BEGIN\n"
      "w ( \"a(b)|c\" [|0.5|] ) x ( tB_x ) y ( tC )\n"
      "##SDAG END\n";
  const char tgrammar[] = "%terminals a(b)|c\n0 AXIOM -> S\n-0.1 S -> a(b)|c tB_x tC\n";
  o = run_parser(tgrammar, {sdag}, {"-sdag", "-m", "xf"});
  size_t listing = o.out.find("\n1/2:") + 1;
  ASSERT_NE(listing, 0u) << o.out << o.err;
  EXPECT_EQ(o.out.substr(listing),
            "1/2:<S[1..4]> \t= \"a\\(b\\)\\|c__a(b)|c [|0.5|]/a(b)|c\"[1..2] \"tB_x__tB_x/tB_x\"[2..3] "
            "\"tC__tC/tC\"[3..4] ;\n2/1:<AXIOM[1..4]> \t= <S[1..4]> ;\n");
  // The short name is the terminal's name up to its first "_".
  EXPECT_NE(o.out.find("<terminal id=\"T2\" name=\"tB\" realName=\"tB_x\" form=\"tB_x\""), std::string::npos);
}

// The brute-force forest of a lattice: the instantiated productions below
// the root, the instances that span input, and the terminal instances.
struct forest_counts {
  long prod_nb = 0, nt_nb = 0, t_nb = 0;
};

forest_counts count_forest(const std::string& grammar, std::vector<earley_test::edge> lattice) {
  earley_test::sentence s(grammar, std::move(lattice));
  earley_test::brute_force b(s);
  forest_counts c;
  if (!b.derivable.count({1, 1, b.N})) return c;
  std::set<std::tuple<int, int, int>> seen{{1, 1, b.N}}, Aij, Tij;
  std::vector<std::tuple<int, int, int>> work{{1, 1, b.N}};
  while (!work.empty()) {
    auto [A, i, j] = work.back();
    work.pop_back();
    for (const auto& x : b.pijs_of(A, i, j)) {
      std::vector<int> r = b.rhs(x.prod);
      if (i < j) {
        c.prod_nb++;
        Aij.insert({A, i, j});
      }
      for (size_t k = 0; k < r.size(); k++) {
        auto [p, q] = x.spans[k];
        if (r[k] < 0) Tij.insert({r[k], p, q});
        if (r[k] > 0 && i < j && p < q) Aij.insert({r[k], p, q});
        if (r[k] > 0 && seen.insert({r[k], p, q}).second) work.push_back({r[k], p, q});
      }
    }
  }
  c.nt_nb = static_cast<long>(Aij.size());
  c.t_nb = static_cast<long>(Tij.size());
  return c;
}

long xpath_count(const std::string& file, const std::string& expression) {
  return std::stol("0" + shell("xmllint --xpath '" + expression + "' " + file + " 2>/dev/null"));
}

std::string xpath_string(const std::string& file, const std::string& expression) {
  std::string s = shell("xmllint --xpath '" + expression + "' " + file + " 2>/dev/null");
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Ambiguous forests written with -pxh into one file over two inputs: the
// file is one well-formed document that keeps every sentence, and each
// sentence's element counts are those of its forest.
TEST(OutputModule, AmbiguousForestsReadBackAsOneDocument) {
  using earley_test::edge;
  struct sentence_case {
    std::string dag;
    std::vector<edge> lattice;
    long words;
  } sentences[] = {
      {pp_dag, {{1, 2, {"tN"}}, {2, 3, {"tV"}}, {3, 4, {"tN"}}, {4, 5, {"tP"}}, {5, 6, {"tN"}}}, 5},
      {"##DAG BEGIN\n1 tN 2\n2 tV 3\n3 tN 4\n4 tP 5\n5 tN 6\n6 tP 7\n7 tN 8\n##DAG END\n",
       {{1, 2, {"tN"}}, {2, 3, {"tV"}}, {3, 4, {"tN"}}, {4, 5, {"tP"}}, {5, 6, {"tN"}}, {6, 7, {"tP"}}, {7, 8, {"tN"}}},
       7},
      // A lattice: 2 -> 4 is a second reading of the two words 2 -> 3 -> 4.
      {"##DAG BEGIN\n1 tN 2\n2 tV 3\n2 tV 4\n3 tN 4\n4 tP 5\n5 tN 6\n##DAG END\n",
       {{1, 2, {"tN"}}, {2, 3, {"tV"}}, {2, 4, {"tV"}}, {3, 4, {"tN"}}, {4, 5, {"tP"}}, {5, 6, {"tN"}}}, 0},
  };
  std::string xml = scratch("forests.xml");
  output o = run_parser(pp_grammar, {sentences[0].dag + sentences[1].dag, sentences[2].dag},
                        {"-udag", "-m", "xX", "-pxh", "-xml", xml});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  int status = -1;
  shell("xmllint --noout " + xml + " 2>&1", &status);
  ASSERT_EQ(status, 0) << read_file(xml);
  EXPECT_EQ(xpath_count(xml, "count(/DOCUMENT/E)"), 6);
  for (int k = 0; k < 3; k++) {
    forest_counts want = count_forest(pp_grammar, sentences[k].lattice);
    ASSERT_GT(want.prod_nb, 0);
    std::string forest = "/DOCUMENT/E[" + std::to_string(2 * k + 1) + "]/parse_forest";
    EXPECT_EQ(xpath_count(xml, "count(" + forest + "/terminals/terminal)"), want.t_nb) << k;
    EXPECT_EQ(xpath_count(xml, "count(" + forest + "/non_terminals/non_terminal)"), want.nt_nb) << k;
    EXPECT_EQ(xpath_count(xml, "count(" + forest + "/rules/rule)"), want.prod_nb) << k;
    EXPECT_EQ(xpath_count(xml, "number(" + forest + "/@t_nb)"), want.t_nb) << k;
    EXPECT_EQ(xpath_count(xml, "number(" + forest + "/@nt_nb)"), want.nt_nb) << k;
    EXPECT_EQ(xpath_count(xml, "number(" + forest + "/@prod_nb)"), want.prod_nb) << k;
    // Every reference names an element of its sentence.
    EXPECT_EQ(xpath_count(xml, "count(" + forest + "//rule[@idref])"),
              xpath_count(xml, "count(" + forest + "/non_terminals/non_terminal/rule)"));
    // The unique tree covers every word once.
    if (sentences[k].words > 0) {
      EXPECT_EQ(xpath_count(xml, "count(/DOCUMENT/E[" + std::to_string(2 * k + 2) + "]/c_structure//T)"),
                sentences[k].words);
    }
  }
  unlink(xml.c_str());
}

// Texts from the input and the grammar that XML reserves, and "--" in the
// texts that go into comments, still give a well-formed document whose
// attributes read back as the input's texts.
TEST(OutputModule, EscapedTextsReadBack) {
  const char grammar[] = "0 AXIOM -> S\n-0.1 S -> N&<\"P> tV\n-0.2 N&<\"P> -> tPN\n";
  const char sdag[] =
      "##SDAG BEGIN\n"
      "{<F id=\"E5F1\">a--b &amp; c</F>} \"q\\\"<&>'\" ( {x--} tPN ) sleeps- ( tV )\n"
      "##SDAG END\n";
  std::string xml = scratch("escaped.xml");
  output o = run_parser(grammar, {sdag}, {"-sdag", "-m", "xX", "-ph", "-xml", xml});
  EXPECT_EQ(o.err, "");
  int status = -1;
  std::string lint = shell("xmllint --noout " + xml + " 2>&1", &status);
  ASSERT_EQ(status, 0) << lint << read_file(xml);
  EXPECT_EQ(xpath_string(xml, "string(/DOCUMENT/E[1]/@input)"), "q\"<&>' tPN sleeps- tV");
  EXPECT_EQ(xpath_string(xml, "string(//non_terminal[@ub=\"2\"]/@name)"), "N&<\"P>");
  EXPECT_EQ(xpath_string(xml, "string(//E[1]/@sid)"), "E5");
  EXPECT_NE(read_file(xml).find("contains the LFG parse forest in XML format"), std::string::npos);
  unlink(xml.c_str());
}

// A sentence without a parse: the listings print their empty forms, the XML
// nothing, and the next sentence prints its own forest.
TEST(OutputModule, EmptyForestPrintsNothingStale) {
  output o = run_parser(small_grammar, {"##DAG BEGIN\n1 tA 2\n2 tA 3\n##DAG END\n" + std::string(small_dag)},
                        {"-udag", "-m", "FfitxXi"});
  const std::string empty = "\nForest signature: (|N|=0, |T|=0, |P|=0, S=0, |outpuG|=0, TreeCount=0)\n"
                            "\nThe parse forest is empty.\n"
                            "Forest signature: (|N|=0, |T|=0, |P|=0, S=0, |outpuG|=0, TreeCount=0)\n";
  ASSERT_GE(o.out.size(), empty.size());
  EXPECT_EQ(o.out.substr(0, empty.size()), empty);
  EXPECT_NE(o.out.find("<E sid=\"E12\""), std::string::npos);
  EXPECT_NE(o.out.find("Forest signature: (|N|=3"), std::string::npos);
}

// Option errors and the letters this build does not have.
TEST(OutputModule, OptionErrorsAndTraps) {
  for (const char* option : {"-xml", "-odag"}) {
    output o = run_parser(small_grammar, {}, {"-udag"});
    FILE* saved = kdstderr;
    kdstderr = tmpfile();
    kdearley_set_for_semact();
    char arg0[] = "parser";
    std::string arg = option;
    char* argv[] = {arg0, &arg[0], nullptr};
    int i = 1;
    EXPECT_FALSE(for_semact.args_decode(&i, 2, argv));
    EXPECT_EQ(earley_test::drain(kdstderr),
              std::string("output_semact: a pathname must follow the \"") + (option + 1) + "\" option;\n");
    kdstderr = saved;
    for_semact = {};
  }
  // A file that cannot be created ends the run with status 2 at the first
  // sentence that writes it (its message: cli/parser/write_errors).
  EXPECT_EXIT(run_parser(small_grammar, {small_dag, small_dag}, {"-udag", "-m", "x", "-xml", "/nonexistent/dir/f.xml"}),
              testing::ExitedWithCode(2), "");
  output o;
  struct {
    const char* map;
    const char* activity;
  } traps[] = {
      {"E", "chunker output"}, {"S", "phrases output"}, {"p", "proper output"},
      {"e", "unknown action for output_semact module"}, {"w", "unknown action for output_semact module"},
  };
  for (const auto& t : traps) {
    o = run_parser(small_grammar, {small_dag}, {"-udag", "-m", t.map});
    EXPECT_NE(o.err.find("Internal system ERROR in \"output_semact\" during \"output_sem_pass ("), std::string::npos)
        << t.map << o.err;
    EXPECT_NE(o.err.find(t.activity), std::string::npos) << t.map;
  }
}


// ------------------------------------------------------ yield automaton

// The label sequences of the trees' yields, by brute force over the
// lattice (a token of terminal t reads "t__t" when its form is t).
std::set<std::vector<std::string>> tree_yields(const std::string& grammar, std::vector<earley_test::edge> lattice) {
  earley_test::sentence s(grammar, std::move(lattice));
  earley_test::brute_force b(s);
  std::map<std::tuple<int, int, int>, std::set<std::vector<std::string>>> memo;
  std::function<std::set<std::vector<std::string>>(int, int, int)> yields = [&](int A, int i, int j) {
    auto key = std::make_tuple(A, i, j);
    auto found = memo.find(key);
    if (found != memo.end()) return found->second;
    std::set<std::vector<std::string>> out;
    for (const auto& x : b.pijs_of(A, i, j)) {
      std::set<std::vector<std::string>> running{{}};
      std::vector<int> r = b.rhs(x.prod);
      for (size_t k = 0; k < r.size(); k++) {
        std::set<std::vector<std::string>> parts;
        if (r[k] < 0) {
          std::string t = b.G.tstring[-r[k]];
          parts.insert({t + "__" + t});
        } else {
          parts = yields(r[k], x.spans[k].first, x.spans[k].second);
        }
        std::set<std::vector<std::string>> next;
        for (const auto& a : running)
          for (const auto& p : parts) {
            std::vector<std::string> c = a;
            c.insert(c.end(), p.begin(), p.end());
            next.insert(c);
          }
        running = next;
      }
      out.insert(running.begin(), running.end());
    }
    memo[key] = out;
    return out;
  };
  if (!b.derivable.count({1, 1, b.N})) return {};
  return yields(1, 1, b.N);
}

// The language of a printed unfolded DAG (every path from state 1 to the
// highest state).
std::set<std::vector<std::string>> dag_language(const std::string& text) {
  std::map<int, std::vector<std::pair<std::string, int>>> out;
  std::istringstream in(text);
  std::string line;
  int last = 1;
  while (std::getline(in, line)) {
    if (line.rfind("##DAG", 0) == 0) continue;
    size_t a = line.find('\t'), b = line.rfind('\t');
    int p = std::stoi(line.substr(0, a)), q = std::stoi(line.substr(b + 1));
    std::string label = line.substr(a + 1, b - a - 1);
    out[p].push_back({label, q});
    if (q > last) last = q;
  }
  std::set<std::vector<std::string>> lang;
  std::vector<std::string> path;
  std::function<void(int)> walk = [&](int s) {
    if (s == last) lang.insert(path);
    for (auto& e : out[s]) {
      path.push_back(e.first);
      walk(e.second);
      path.pop_back();
    }
  };
  walk(1);
  return lang;
}

// The unfolded DAG of a lattice, its transitions by source state.
std::string lattice_dag(const std::vector<earley_test::edge>& lattice) {
  std::string dag = "##DAG BEGIN\n";
  int last = 1;
  for (const earley_test::edge& e : lattice) last = std::max(last, e.q);
  for (int p = 1; p < last; p++)
    for (const earley_test::edge& e : lattice)
      if (e.p == p)
        for (const std::string& t : e.terminals) dag += std::to_string(e.p) + " " + t + " " + std::to_string(e.q) + "\n";
  return dag + "##DAG END\n";
}

// The yield automaton on the smallest forests: as an unfolded DAG (-td,
// before the modules) and as an expression (letter d).
TEST(YieldAutomaton, SmallForests) {
  const char two_readings[] = "0 AXIOM -> S\n-0.1 S -> tA X\n-0.2 X -> tN\n-0.3 X -> tV\n";
  const char optional_end[] = "0 AXIOM -> S\n-0.1 S -> tA\n-0.2 S -> tA tB\n";
  const std::string begin = "##DAG BEGIN\n", end = "##DAG END\n";
  struct {
    const char* grammar;
    std::string dag;
    const char* option;
    std::string out;
  } cases[] = {
      {small_grammar, small_dag, "-td",
       begin + "1\t{<F id=\"E12F1\">a</F>} tA__tA\t2\n2\t{<F id=\"E12F2\">b</F>} tB__tB\t3\n" + end},
      {small_grammar, small_dag, "d", "{<F id=\"E12F1\">a</F>} tA__tA {<F id=\"E12F2\">b</F>} tB__tB\n"},
      // One word read as two terminals: one state with two transitions (in
      // the order in which the labels were first met).
      {two_readings, begin + "1 tA 2\n2 tN 3\n2 tV 3\n" + end, "-td",
       begin + "1\ttA__tA\t2\n2\ttV__tV\t3\n2\ttN__tN\t3\n" + end},
      {two_readings, begin + "1 tA 2\n2 tN 3\n2 tV 3\n" + end, "d", "tA__tA (tV__tV | tN__tN)\n"},
      // The yields a and a b: from 1 to the final state, and to the state
      // that goes on with b.
      {optional_end, begin + "1 tA 2\n1 tA 3\n2 tB 3\n" + end, "-td",
       begin + "1\ttA__tA\t3\n1\ttA__tA\t2\n2\ttB__tB\t3\n" + end},
      {optional_end, begin + "1 tA 2\n1 tA 3\n2 tB 3\n" + end, "d", "tA__tA tB__tB?\n"},
      // No parse: -td prints nothing, d the empty form.
      {small_grammar, begin + "1 tA 2\n2 tA 3\n" + end, "-td", ""},
      {small_grammar, begin + "1 tA 2\n2 tA 3\n" + end, "d", "% empty DAG\n"},
  };
  for (const auto& c : cases) {
    bool is_map = c.option[0] != '-';
    output o = is_map ? run_parser(c.grammar, {c.dag}, {"-udag", "-m", c.option})
                      : run_parser(c.grammar, {c.dag}, {"-udag", "-ns", c.option});
    EXPECT_EQ(o.out, c.out) << c.option << "\n" << c.dag;
  }
}

// The language of the printed automaton is the set of the trees' yields,
// on lattices whose words have several terminals and with transitions
// that skip a word; the bigger ones share and copy sub-automata past the
// sizes at which they are minimised.
TEST(YieldAutomaton, LanguageIsTheSetOfTreeYields) {
  const char grammar[] =
      "0 AXIOM -> S\n-0.1 S -> NP VP\n-0.2 NP -> tN\n-0.2 NP -> tA NP\n-0.3 NP -> NP PP\n-0.4 VP -> tV\n"
      "-0.4 VP -> tV NP\n-0.5 VP -> VP PP\n-0.6 PP -> tP NP\n";
  using earley_test::edge;
  std::vector<std::vector<edge>> lattices = {
      {{1, 2, {"tN", "tA"}}, {2, 3, {"tV", "tN"}}, {3, 4, {"tN"}}},
      {{1, 2, {"tA", "tN"}}, {2, 3, {"tN", "tV"}}, {3, 4, {"tV", "tN"}}, {4, 5, {"tP"}}, {5, 6, {"tN", "tA"}},
       {6, 7, {"tN"}}, {2, 4, {"tN"}}},
      {{1, 2, {"tN", "tA"}}, {2, 3, {"tV", "tN", "tA"}}, {3, 4, {"tN", "tV"}}, {4, 5, {"tP", "tN"}},
       {5, 6, {"tN", "tA"}}, {6, 7, {"tP", "tV"}}, {7, 8, {"tN", "tA"}}, {8, 9, {"tP"}}, {9, 10, {"tN"}},
       {3, 5, {"tN"}}, {6, 8, {"tN"}}},
  };
  for (size_t k = 0; k < lattices.size(); k++) {
    std::set<std::vector<std::string>> want = tree_yields(grammar, lattices[k]);
    ASSERT_FALSE(want.empty()) << k;
    output o = run_parser(grammar, {lattice_dag(lattices[k])}, {"-udag", "-ns", "-td"});
    EXPECT_EQ(dag_language(o.out), want) << k << "\n" << o.out << o.err;
  }
}

// Letter d writes on the -odag file, which keeps every sentence of the run.
TEST(YieldAutomaton, ExpressionGoesToTheOdagFile) {
  std::string path = scratch("yield.re");
  output o = run_parser(small_grammar, {small_dag, "##DAG BEGIN\n1 tA 2\n2 tB 3\n##DAG END\n"},
                        {"-udag", "-m", "d", "-odag", path});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(read_file(path),
            "{<F id=\"E12F1\">a</F>} tA__tA {<F id=\"E12F2\">b</F>} tB__tB\n"
            "tA__tA tB__tB\n");
  unlink(path.c_str());
}


// A cyclic forest (A -> B -> A over one word): the unique tree follows
// first productions without entering an instance that is already on its
// path (so its cycle is cut, B left without children), the document stays
// well-formed, and the yield automaton breaks the cycle as the bottom-up
// walks do.
TEST(OutputModule, CyclicForest) {
  const char grammar[] = "0 AXIOM -> S\n-0.1 S -> A\n-0.1 A -> B\n-0.1 B -> A\n-0.1 A -> tA\n-0.1 B -> tB\n";
  std::string xml = scratch("cyclic.xml");
  output o = run_parser(grammar, {"##DAG BEGIN\n1 tA 2\n##DAG END\n"}, {"-udag", "-m", "Xxd", "-pxh", "-xml", xml});
  EXPECT_EQ(o.out, "tA__tA\n");
  EXPECT_EQ(o.err, "");
  int status = -1;
  shell("xmllint --noout " + xml + " 2>&1", &status);
  EXPECT_EQ(status, 0) << read_file(xml);
  EXPECT_EQ(xpath_count(xml, "count(//c_structure//node)"), 4);
  EXPECT_EQ(xpath_count(xml, "count(//parse_forest/rules/rule)"), 5);
  unlink(xml.c_str());
}


// ------------------------------------------------------ repaired forests

// Sentences that the global recovery repairs: a terminal replaced (tD at
// 2 -> 3 read as tN), the same range repaired by two resumptions into two
// strings, into a string and the empty string, and the last word replaced.
const char np_grammar[] = "0 AXIOM -> S\n-0.1 S -> NP tV NP\n-0.2 NP -> tD tN\n-0.3 NP -> tN\n-0.4 S -> NP tV\n";
const char two_strings_grammar[] = "0 AXIOM -> S\n-0.1 S -> tA tA tC\n-0.2 S -> tA tC tC\n-0.3 S -> tD\n";
const char empty_string_grammar[] =
    "0 AXIOM -> S\n-0.1 S -> tA Opt tC\n-0.1 Opt ->\n-0.2 S -> tA tA tC\n-0.3 S -> tD\n";
const char replaced_dag[] = "##DAG BEGIN\n1 {a} tD 2\n2 {b} tD 3\n3 {c} tV 4\n4 {d} tN 5\n##DAG END\n";
const char two_strings_dag[] = "##DAG BEGIN\n1 {a} tA 2\n2 {b} tD 3\n3 {c} tC 4\n##DAG END\n";

// The yield of a repaired sentence: a repair terminal has no transition of
// its own; the recovery's text for the range it replaced (the range's
// comments and "_error__" + each generated terminal) goes in front of the
// next terminal's label, or of the previous one's at the end of the
// sentence.  -td and letter d in one run show the text once.
TEST(YieldAutomaton, RepairedSentences) {
  const std::string begin = "##DAG BEGIN\n", end = "##DAG END\n";
  struct {
    const char* grammar;
    std::string dag;
    std::string out;  // -td, then letter d
  } cases[] = {
      {np_grammar, replaced_dag,
       begin + "1\t{a} tD__tD\t2\n2\t{b} _error__tN {c} tV__tV\t3\n3\t{d} tN__tN\t4\n" + end +
           "{a} tD__tD {b} _error__tN {c} tV__tV {d} tN__tN\n"},
      {np_grammar, "##DAG BEGIN\n1 tD 2\n2 tD 3\n3 tV 4\n4 tN 5\n##DAG END\n",
       begin + "1\ttD__tD\t2\n2\t_error__tN tV__tV\t3\n3\ttN__tN\t4\n" + end + "tD__tD _error__tN tV__tV tN__tN\n"},
      {two_strings_grammar, two_strings_dag,
       begin + "1\t{a} tA__tA\t2\n2\t({b} _error__tC | {b} _error__tA) {c} tC__tC\t3\n" + end +
           "{a} tA__tA ({b} _error__tC | {b} _error__tA) {c} tC__tC\n"},
      {empty_string_grammar, two_strings_dag,
       begin + "1\t{a} tA__tA\t2\n2\t[{b} _error__tA] {c} tC__tC\t3\n" + end +
           "{a} tA__tA [{b} _error__tA] {c} tC__tC\n"},
      // The last word: the text goes to the terminal before it.
      {np_grammar, "##DAG BEGIN\n1 {a} tN 2\n2 {b} tV 3\n3 {c} tD 4\n4 {d} tV 5\n##DAG END\n",
       begin + "1\t{a} tN__tN\t2\n2\t{b} tV__tV\t3\n3\t{d} _error__tN {c} tD__tD\t4\n" + end +
           "{a} tN__tN {b} tV__tV {d} _error__tN {c} tD__tD\n"},
  };
  for (const auto& c : cases) {
    output o = run_parser(c.grammar, {c.dag}, {"-udag", "-m", "d", "-td"});
    EXPECT_EQ(o.out, c.out) << c.dag;
    EXPECT_NE(o.err.find("Global Earley recovery"), std::string::npos) << c.dag << o.err;
  }
}

// On an ambiguous lattice whose word 8 -> 9 has no reading that fits: the
// language of the repaired sentence's automaton is the set of tree yields
// of the lattice in which that word is the repair's terminal, the repair's
// label merged into the label of the word after it.
TEST(YieldAutomaton, RepairedLanguageIsTheSetOfTreeYields) {
  const char grammar[] =
      "0 AXIOM -> S\n-0.1 S -> NP VP\n-0.2 NP -> tN\n-0.2 NP -> tA NP\n-0.3 NP -> NP PP\n-0.4 VP -> tV\n"
      "-0.4 VP -> tV NP\n-0.5 VP -> VP PP\n-0.6 PP -> tP NP\n";
  using earley_test::edge;
  std::vector<edge> lattice = {{1, 2, {"tA", "tN"}}, {2, 3, {"tN", "tV"}}, {3, 4, {"tV", "tN"}}, {4, 5, {"tP"}},
                               {5, 6, {"tN", "tA"}}, {6, 7, {"tN"}},       {2, 4, {"tN"}},       {7, 8, {"tP"}},
                               {8, 9, {"tP"}},       {9, 10, {"tN"}}};
  output o = run_parser(grammar, {lattice_dag(lattice)}, {"-udag", "-ns", "-td"});
  ASSERT_NE(o.err.find("by \"tA\""), std::string::npos) << o.err;
  lattice[8].terminals = {"tA"};
  std::set<std::vector<std::string>> want;
  for (std::vector<std::string> y : tree_yields(grammar, lattice)) {
    ASSERT_GE(y.size(), 2u);
    ASSERT_EQ(y[y.size() - 2], "tA__tA");
    y.erase(y.end() - 2);
    y.back() = "_error__tA " + y.back();
    want.insert(y);
  }
  ASSERT_GT(want.size(), 1u);
  EXPECT_EQ(dag_language(o.out), want) << o.out;
}

// The XML of repaired forests: rcvr="1" on the sentence, the repair
// terminals and non-terminals marked rcvr="+" with the repair's states, and
// read back as one document in which every reference names an element.
TEST(OutputModule, RepairedForestsReadBack) {
  output o = run_parser(np_grammar, {replaced_dag}, {"-udag", "-m", "x"});
  EXPECT_EQ(o.out,
            "<E sid=\"E0\" input=\"1 tD 2 2 tD 3 3 tV 4 4 tN 5\" rcvr=\"1\">\n"
            "<parse_forest t_nb=\"4\" nt_nb=\"4\" prod_nb=\"4\">\n"
            "  <axiom idref=\"E0N1\"/>\n"
            "  <terminals>\n"
            "    <terminal id=\"T1\" rcvr=\"+\" name=\"tN\" realName=\"tN\" lb=\"-2\" ub=\"-3\"/>\n"
            "    <terminal id=\"T2\" name=\"tD\" realName=\"tD\" form=\"tD\" lb=\"1\" ub=\"2\"/>\n"
            "    <terminal id=\"T3\" name=\"tN\" realName=\"tN\" form=\"tN\" lb=\"4\" ub=\"5\"/>\n"
            "    <terminal id=\"T4\" name=\"tV\" realName=\"tV\" form=\"tV\" lb=\"3\" ub=\"4\"/>\n"
            "  </terminals>\n"
            "  <non_terminals>\n"
            "    <non_terminal id=\"N1\" name=\"AXIOM\" lb=\"1\" ub=\"5\">\n"
            "      <rule idref=\"E0R_4_1\"/>\n"
            "    </non_terminal>\n"
            "    <non_terminal id=\"N2\" name=\"S\" lb=\"1\" ub=\"5\">\n"
            "      <rule idref=\"E0R_3_2\"/>\n"
            "    </non_terminal>\n"
            "    <non_terminal id=\"N3\" name=\"NP\" lb=\"4\" ub=\"5\">\n"
            "      <rule idref=\"E0R_2_4\"/>\n"
            "    </non_terminal>\n"
            "    <non_terminal id=\"N4\" name=\"NP\" lb=\"1\" ub=\"3\">\n"
            "      <rule idref=\"E0R_1_3\"/>\n"
            "    </non_terminal>\n"
            "  </non_terminals>\n"
            "  <rules>\n"
            "    <rule id=\"E0R_1_3\">\n"
            "      <!-- 1/3:<NP[1..3]> \t= \"{a} tD__tD/tD\"[1..2] \"tN\"[2::3] ; -->\n"
            "      <lhs_node idref=\"E0N4\"/>\n"
            "      <rhs_node idref=\"E0T2\"/>\n"
            "      <rhs_node idref=\"E0T1\"/>\n"
            "    </rule>\n"
            "    <rule id=\"E0R_2_4\">\n"
            "      <!-- 2/4:<NP[4..5]> \t= \"{d} tN__tN/tN\"[4..5] ; -->\n"
            "      <lhs_node idref=\"E0N3\"/>\n"
            "      <rhs_node idref=\"E0T3\"/>\n"
            "    </rule>\n"
            "    <rule id=\"E0R_3_2\">\n"
            "      <!-- 3/2:<S[1..5]> \t= <NP[1..3]> \"{c} tV__tV/tV\"[3..4] <NP[4..5]> ; -->\n"
            "      <lhs_node idref=\"E0N2\"/>\n"
            "      <rhs_node idref=\"E0N4\"/>\n"
            "      <rhs_node idref=\"E0T4\"/>\n"
            "      <rhs_node idref=\"E0N3\"/>\n"
            "    </rule>\n"
            "    <rule id=\"E0R_4_1\">\n"
            "      <!-- 4/1:<AXIOM[1..5]> \t= <S[1..5]> ; -->\n"
            "      <lhs_node idref=\"E0N1\"/>\n"
            "      <rhs_node idref=\"E0N2\"/>\n"
            "    </rule>\n"
            "  </rules>\n"
            "</parse_forest>\n"
            "</E>\n");

  struct {
    const char* grammar;
    const char* dag;
    long repair_terminals, repair_non_terminals;
  } sentences[] = {
      {np_grammar, replaced_dag, 1, 0},
      {two_strings_grammar, two_strings_dag, 2, 0},
      {empty_string_grammar, two_strings_dag, 1, 1},
  };
  for (const auto& s : sentences) {
    std::string xml = scratch("repaired.xml");
    o = run_parser(s.grammar, {s.dag}, {"-udag", "-m", "xX", "-pxh", "-xml", xml});
    int status = -1;
    std::string lint = shell("xmllint --noout " + xml + " 2>&1", &status);
    ASSERT_EQ(status, 0) << lint << read_file(xml);
    EXPECT_EQ(xpath_count(xml, "count(/DOCUMENT/E[@rcvr=\"1\"])"), 2) << s.dag;
    EXPECT_EQ(xpath_count(xml, "count(//terminal[@rcvr=\"+\"])"), s.repair_terminals) << s.dag;
    EXPECT_EQ(xpath_count(xml, "count(//terminal[@rcvr=\"+\" and @lb < 0 and @ub < 0])"), s.repair_terminals);
    EXPECT_EQ(xpath_count(xml, "count(//non_terminal[@rcvr=\"+\"])"), s.repair_non_terminals) << s.dag;
    EXPECT_EQ(xpath_count(xml, "count(//non_terminal[@rcvr=\"+\"]/rule)"), 0);
    // Every node and rule reference names an element of the forest.
    EXPECT_EQ(xpath_count(xml, "count(//parse_forest//*[@idref][not(substring-after(@idref, \"E0\") = "
                               "(//terminal/@id | //non_terminal/@id) or @idref = //rules/rule/@id)])"),
              0)
        << read_file(xml);
    // The unique tree marks each repair terminal it holds as an error.
    EXPECT_EQ(xpath_count(xml, "count(//c_structure//T[substring-after(@id, \"E0\") = //terminal[@rcvr=\"+\"]/@id])"),
              xpath_count(xml, "count(//c_structure//comment()[. = \" (error) \"])"))
        << read_file(xml);
    unlink(xml.c_str());
  }
}

}  // namespace

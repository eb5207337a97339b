// Scanner and parser error recovery of the three input languages: the
// repairs, their located messages, global recovery, and random input.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kdatc.h"
#include "kderr.h"
#include "kdlang.h"
#include "kdparse.h"
#include "kdrecovery.h"
#include "kdscan.h"
#include "kdsrc.h"
#include "kdstr.h"

namespace {

using Strings = std::vector<std::string>;

std::string text_of(const kdtoken& t) { return kdstrget(t.string_id); }

// What the semantic entry saw: transitions as "p form q" (unfolded DAG),
// alternatives as "form" (sentence DAG), and "(-7,n)" after a global
// recovery.
Strings events;
bool record_semantic(int code, long action) {
  const kdpglobals_record& g = kdpglobals;
  if (code == KD_ERROR) events.push_back("(-7," + std::to_string(action) + ")");
  if (code != KD_ACTION) return true;
  if (kdplocals.record == &udag_tables && action == 1)
    events.push_back(text_of(g.stack[g.top - 2].token) + " " + text_of(*kdget_token(kdplocals.ptok_no - 2)) + " " +
                     text_of(g.stack[g.top].token));
  if (kdplocals.record == &sdag_tables && action == 1) events.push_back(text_of(g.stack[g.top].token));
  return true;
}

std::string contents(FILE* f) {
  fflush(f);
  rewind(f);
  std::string s;
  int c;
  while ((c = getc(f)) != EOF) s += static_cast<char>(c);
  return s;
}

class Recovery : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = kdstderr;
    kdstderr = tmpfile();
    kderr_mngr(KD_OPEN);
    kderr_mngr(-17);
    kdstr_mngr(-2);
    kdparser(KD_OPEN, nullptr);
    path_ = testing::TempDir() + "recovery_input.txt";
    events.clear();
  }
  void TearDown() override {
    kdparser(KD_FINAL, nullptr);
    kderr_mngr(KD_FINAL);
    fclose(kdstderr);
    kdstderr = saved_;
    remove(path_.c_str());
  }

  // Parses `text` from a file as the readers do; returns the parse's answer
  // and leaves the messages in `out`.
  bool parse(language_tables& r, const std::string& text, std::string* out) {
    FILE* f = fopen(path_.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    f = fopen(path_.c_str(), "r");
    r.scanner_tables.scanner_recovery = kdsrecovery;
    r.parser_tables.parser_recovery = kdprecovery;
    r.parser_tables.semantic = &r == &re_tables ? kdatc : record_semantic;
    rewind(kdstderr);
    if (ftruncate(fileno(kdstderr), 0) != 0) ADD_FAILURE();
    kderr_mngr(-17);
    kdsrc_mngr(KD_BEGIN, f, path_.c_str());
    kdsyntax(KD_INIT, &r);
    bool ok = kdsyntax(KD_ACTION, &r);
    kdsyntax(KD_CLOSE, &r);
    kdsrc_mngr(KD_END, nullptr, nullptr);
    fclose(f);
    *out = contents(kdstderr);
    // Messages name the file: write it as "F".
    for (size_t at; (at = out->find(path_)) != std::string::npos;) out->replace(at, path_.size(), "F");
    return ok;
  }

  FILE* saved_ = nullptr;
  std::string path_;
};

TEST_F(Recovery, Dump) {
  struct Case { language_tables* r; const char* text; } cases[] = {
    {&udag_tables, "##DAG BEGIN\n1 a 2\n2 b\n##DAG END\n"},
    {&udag_tables, "##DAG BEGIN\n1 a 2\n\r2 b 3\n##DAG END\n"},
    {&udag_tables, "##DAG BEGIN\n1 a 2\n2 x y 3 b 4\n##DAG END\n"},
    {&udag_tables, "##DAG BEGIN\n1 a 2\n2 b 3\n"},
    {&udag_tables, "##DAG BEGIN\n1 a b c\n"},
    {&udag_tables, "1 a 2 3 b b 4\n"},
    {&udag_tables, "abc"},
    {&udag_tables, "/* a"},
    {&sdag_tables, "##SDAG BEGIN\n( a ) ( )\n##SDAG END\n"},
    {&sdag_tables, "##SDAG BEGIN\n( a b ( c d ( e )\n##SDAG END\n"},
    {&re_tables, "a ) ) b\n"},
    {&re_tables, "a | | b\n"},
    {&re_tables, "( a b\n"},
  };
  for (auto& c : cases) {
    std::string out;
    events.clear();
    bool ok = parse(*c.r, c.text, &out);
    printf("=== %s\n--- ok=%d\n%s--- events:", c.text, ok, out.c_str());
    for (auto& e : events) printf(" [%s]", e.c_str());
    printf("\n");
  }
}

}  // namespace

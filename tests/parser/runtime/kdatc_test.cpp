// The tree constructor on a small hand-made tree table, driven as the parse
// driver drives it: terminals pushed on the parse stack, each reduction
// announced with its production and right-hand length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kdatc.h"
#include "kdlang.h"
#include "kdparse.h"
#include "kdscan.h"
#include "kdstr.h"
#include "kdtkn.h"
#include "tree_text.h"

namespace {

// Terminals: "w" and "n" are generic with leaf kinds, "g" is generic
// without one, "," and "(" are fixed.
enum Terminal { W = 1, N, COMMA, OPEN, G, END };
enum Kind { ERROR = 1, LIST, TUPLE, WORD, NUM };
const char* const kind_names[] = {"", "ERROR", "LIST", "TUPLE", "word", "num"};

// Productions and their tree actions:
//   1 list = item "," list           prepend
//   2 list = item                    newlist LIST
//   3 item = "w"                     leaf word
//   4 item = "(" "g" item "," "n" "w"   error
//   5 item = "w" x 100               family TUPLE
enum Production { PREPEND = 1, NEWLIST, LEAF, ERROR_RULE, TUPLE_RULE };
const int tree_action[] = {0, 3, 6, 5, 4, 1};
constexpr int kTupleLength = 100;

struct Tables {
  kdt_node_info info[7];
  unsigned char schema[4 + kTupleLength];
  int16_t leaves[END + 1][2] = {{0, 0}, {WORD, 0}, {NUM, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  KDT_tables tree{};
  Tables() {
    // The schemas, right to left: [list, element], [item], [terminal], none,
    // and every symbol of the tuple.
    const unsigned char fixed[] = {0, 2, 0, 0};
    for (int k = 0; k < 4; k++) schema[k] = fixed[k];
    for (int k = 0; k < kTupleLength; k++) schema[4 + k] = static_cast<unsigned char>(k);
    const kdt_node_info node_info[] = {{0, 0}, {0, 0}, {LIST, 2}, {WORD, 3}, {0, 4}, {TUPLE, 4}, {0, 4 + kTupleLength}};
    for (int k = 0; k < 7; k++) info[k] = node_info[k];
    tree = {info, leaves, schema, nullptr, kind_names};
  }
};
Tables tables;
const int generic[] = {3, W, N, G};

std::string show(const kdatc_node* n) { return tree_text(n, kind_names); }

// What is wrong with the links of a tree: each son's father, rank and
// first / last flags, the son counts, and a list's last son.  "" when sound.
std::string faults(const kdatc_node* n, bool building) {
  std::string out;
  int rank = 0;
  const kdatc_node* last = nullptr;
  for (const kdatc_node* c = n->son; c; c = c->brother) {
    rank++;
    std::string at = show(c) + " ";
    if (c->father != n) out += at + "father; ";
    if (c->rank != rank) out += at + "rank " + std::to_string(c->rank) + "; ";
    if (c->is_first_son != (rank == 1)) out += at + "first flag; ";
    if (c->is_last_son != !c->brother) out += at + "last flag; ";
    out += faults(c, false);
    last = c;
  }
  if (n->son_count != rank) out += show(n) + " counts " + std::to_string(n->son_count) + "; ";
  // While a list is being built, its father field is its last son.
  if (building && n->is_list && n->father != last) out += show(n) + " last son; ";
  return out;
}

class Tree : public testing::Test {
 protected:
  void SetUp() override {
    kdstr_mngr(-2);
    saved_record_ = kdplocals.record;
    saved_stack_ = kdpglobals.stack;
    saved_comment_ = kdplocals.comment;
    kdplocals.comment = {};
    kdcomment_mngr(KD_INIT, 1024);
    record_.magic = KD_TABLES_MAGIC;
    record_.scanner_tables.S_is_a_generic_terminal = generic;
    record_.tree_tables = &tables.tree;
    kdplocals.record = &record_;
    kdpglobals.stack = stack_.data();
    kdsvar.token = kdtoken{};  // no comment left after the last token
    kdatc(KD_INIT, 0);
    kdatc(KD_BEGIN, 0);
  }
  void TearDown() override {
    kdatc(KD_END, 0);
    kdatc(KD_CLOSE, 0);
    kdcomment_mngr(KD_CLOSE, 0);
    kdplocals.comment = saved_comment_;
    kdplocals.record = saved_record_;
    kdpglobals.stack = saved_stack_;
  }

  // Pushes a terminal read at column `top` of line 1.
  void shift(int code, const std::string& text, const char* comment = nullptr) {
    top_++;
    stack_[top_].token = {code, kdstr2save(text.c_str(), text.size()), {"f", 1, top_}, const_cast<char*>(comment)};
  }
  // Reduces the `length` top entries by `production`; answers the lhs node.
  kdatc_node* reduce(int production, int length) {
    kdpglobals.reduce = production;
    kdpglobals.top = top_;
    kdpglobals.pspl = length - 1;
    kdatc(KD_ACTION, tree_action[production]);
    top_ -= length - 1;
    stack_[top_].token.code = 0;
    return kdatc_stack()[top_];
  }
  // A word as an item.
  kdatc_node* item(const std::string& text) {
    shift(W, text);
    return reduce(LEAF, 1);
  }

  std::vector<kdparse_entry> stack_ = std::vector<kdparse_entry>(1000);
  int top_ = 0;
  language_tables record_{};
  language_tables* saved_record_ = nullptr;
  kdparse_entry* saved_stack_ = nullptr;
  kdcomment saved_comment_{};
};

TEST_F(Tree, ARightRecursiveListPrependsItsElements) {
  for (int length : {1, 3, 70}) {
    // w0 , w1 , ... : the last element starts the list, each reduction
    // then puts the element before it in front.
    for (int k = 0; k < length; k++) {
      if (k) shift(COMMA, ",");
      item("w" + std::to_string(k));
    }
    kdatc_node* list = reduce(NEWLIST, 1);
    for (int k = 1; k < length; k++) EXPECT_EQ(reduce(PREPEND, 3), list);
    EXPECT_EQ(top_, 1);
    std::string expected = "LIST(";
    for (int k = 0; k < length; k++) expected += (k ? " word:w" : "word:w") + std::to_string(k);
    EXPECT_EQ(show(list), expected + ")");
    EXPECT_EQ(faults(list, true), "") << length;
    top_ = 0;
  }
}

TEST_F(Tree, AnErrorProductionGathersItsNodesAndGenericLeaves) {
  // item = "(" "g" item "," "n" "w": the item's node and the leaves of "n"
  // and "w" are the sons ("g" has no leaf kind); the comments of the others
  // go in front of the node, in their order, or after its rightmost leaf.
  shift(OPEN, "(", "{c1}");
  shift(G, "x", "{c2}");
  item("a");
  shift(COMMA, ",", "{c3}");
  shift(N, "7", "{c4}");
  shift(W, "b");
  kdatc_node* e = reduce(ERROR_RULE, 6);
  EXPECT_EQ(show(e), "ERROR{c1}{c2}(word:a num:7{c4} word:b{c3})");
  EXPECT_EQ(faults(e, true), "");
  EXPECT_EQ(e->token.source_index.column, 1);
  EXPECT_FALSE(kdatcvar.error);  // only a recovery raises it
}

TEST_F(Tree, EveryRightHandSymbolBecomesASonHoweverMany) {
  // A production of 100 symbols.
  for (int k = 0; k < kTupleLength; k++) shift(W, "t" + std::to_string(k));
  kdatc_node* tuple = reduce(TUPLE_RULE, kTupleLength);
  EXPECT_EQ(tuple->son_count, kTupleLength);
  EXPECT_EQ(show(rightmost_son(tuple)), "word:t99");
  EXPECT_EQ(faults(tuple, false), "");

  // A global recovery discarding many entries: items, generic "n" leaves
  // and "," that make none.  Every son is kept, and n - 1 empty ERROR nodes
  // follow.
  for (int items : {21, 22, 60}) {
    top_ = 0;
    kdatcvar.error = false;
    for (int k = 0; k < items; k++) {
      item("i" + std::to_string(k));
      shift(COMMA, ",");
      shift(N, std::to_string(k));
    }
    kdpglobals.top = top_;
    kdpglobals.pspl = top_ - 1;
    kdatc(KD_ERROR, 3);
    kdatc_node* e = kdatc_stack()[1];
    EXPECT_TRUE(kdatcvar.error);
    EXPECT_EQ(kdatcvar.current, e);
    EXPECT_EQ(e->son_count, 2 * items) << 3 * items << " entries";
    EXPECT_EQ(show(rightmost_son(e)), "num:" + std::to_string(items - 1));
    EXPECT_EQ(faults(e, true), "");
    for (int k = 2; k <= 3; k++) EXPECT_EQ(show(kdatc_stack()[k]), "ERROR");
  }
}

}  // namespace

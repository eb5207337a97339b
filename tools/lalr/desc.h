// desc.h: the language description read by the table generator.
//
// A description (parser/input/*.lang) is line oriented; a line whose first
// non-blank character is '#' is a comment.  Words are bare names, numbers,
// "strings" (C escapes) or 'c' character literals.  Lines:
//
//   language NAME            prefix of the generated statics
//   record NAME              name of the language_tables record
//   entry parser|semantic|tree_pass|scanner_recovery|parser_recovery|scanner_action NAME|-
//                            entries of the record (- or absent: null)
//   include FILE             reads FILE (relative to this one) in place
//   terminals "t1" "t2" ...  terminal codes 1, 2, ... in order; the last is End Of File
//   generic "t" ...          the terminals whose text varies
//
//   grammar                  then one production per line, numbered from 1:
//     LHS = SYMBOLS => ACTION [TREE-ACTION [NODE-KIND]]
//   (a symbol in quotes is a terminal; tree actions: pass family append
//   prepend error leaf newlist; a production's left side is a non-terminal,
//   numbered in order of first appearance)
//   nodes KIND ...           node kinds of the tree, numbered from 1
//   leaf "t" KIND            the leaf kind a terminal makes
//
//   precovery | srecovery    recovery settings of the parser or the scanner:
//     model REFS / BOUND / "format" / PARAMS     (parser: with right-context bound)
//     model REFS / "format" / PARAMS             (scanner)
//     forced "format" / PARAMS
//     global "format"
//     lookahead N | expected_max N
//     no_delete ... | no_insert ... | key ...   (terminals, or characters / classes)
//
//   classes                  then one class per line, numbered from 3:
//     NAME CHARS...          'c', number, 'a'-'z', 12-31; a later class takes
//                            the characters from an earlier one; the class
//                            named by "default NAME" gets what is left
//   group NAME = CLASS ...
//   state NAME [lookahead]   then rows "CLASSES : COMMANDS" (see scangen.cpp)
#pragma once

#include <map>
#include <string>
#include <vector>

struct Word {
  enum Kind { Name, Number, String, Char } kind;
  std::string text;  // name, or the string's value
  long value = 0;    // number or character code
  long hi = 0;       // last of a range 'a'-'z' or 12-31 (= value otherwise)
  std::string where; // file:line
};

struct Line {
  std::vector<Word> words;
  std::string where;
};

[[noreturn]] void fail(const std::string& where, const std::string& message);

// Reads a description, following include lines.
std::vector<Line> read_description(const std::string& path);

struct Production {
  std::string lhs;
  std::vector<std::string> rhs;  // terminals keep their quotes stripped, flagged below
  std::vector<bool> rhs_is_terminal;
  int action = 0;
  int tree_action = -1;  // -1: none given
  std::string node_kind;
  std::string where;
};

struct RecoveryModel {
  std::vector<int> refs;
  int bound = 0;
  std::string format;
  std::vector<int> params;
};

struct Recovery {
  std::vector<RecoveryModel> models;
  bool has_forced = false;
  RecoveryModel forced;
  std::vector<std::string> global;
  int lookahead = 0;
  int expected_max = 0;
  std::vector<Word> no_delete, no_insert, key;
};

struct ScanClass {
  std::string name;
  std::vector<int> chars;
};

struct ScanRow {
  std::vector<std::string> classes;  // class or group names, or "*"
  std::vector<Word> commands;
  std::string where;
};

struct ScanState {
  std::string name;
  std::vector<ScanRow> rows;
  std::string where;
  bool lookahead = false;  // decides on the characters after the current one
};

struct Language {
  std::string name, record;
  std::string parser_entry = "kdparser", semantic_entry, tree_pass;
  std::string scanner_recovery, parser_recovery, scanner_action;
  std::vector<std::string> terminals;
  std::vector<std::string> generic;
  std::vector<Production> productions;  // [0] unused
  std::vector<std::string> nodes;
  std::map<std::string, std::string> leaf;  // terminal -> node kind
  Recovery precovery, srecovery;
  std::vector<ScanClass> classes;
  std::string default_class;
  std::map<std::string, std::vector<std::string>> groups;
  std::vector<ScanState> states;
};

Language parse_language(const std::vector<Line>& lines);

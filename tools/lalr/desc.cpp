// desc.cpp: reading a language description (format in desc.h).
#include "desc.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

// Turns a line-oriented language description into a Language value in two stages. read_description
// follows includes and splits each remaining line into typed words tagged with file and line;
// parse_language then walks those lines in order, keeping a current section that decides how a
// line without a keyword is read. Helpers convert words into names, numbers, recovery models and
// productions. Problems found on the way go to fail, which prints the position and ends the
// process, so the code after a check relies on it having passed.
void fail(const std::string& where, const std::string& message) {
  fprintf(stderr, "%s: %s\n", where.c_str(), message.c_str());
  exit(1);
}

namespace {

// The caller has already checked that s[i] exists. Single-letter escapes use just that character,
// so i stays put for them.
int escape(const std::string& where, const std::string& s, size_t& i) {
  // s[i] is the character after the backslash; leaves i on the last one used.
  char c = s[i];
  switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'v': return '\v';
    case 'f': return '\f';
    case 'r': return '\r';
    case 'b': return '\b';
    case 'a': return '\a';
    case '\\': return '\\';
    case '\'': return '\'';
    case '"': return '"';
    default: break;
  }
  // Takes one to three octal digits: \101 gives 1, then 8, then 65, the code of A. A fourth digit
  // is left as ordinary text.
  if (c >= '0' && c <= '7') {
    int v = 0, n = 0;
    while (n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') v = v * 8 + (s[i++] - '0'), n++;
    // The loop ends one past the last digit, but literal does its own i++ after each character.
    // Without this step back, the character after the escape would be lost.
    i--;
    return v;
  }
  fail(where, std::string("unknown escape \\") + c);
}

// Reads one literal ('c' or "text") starting at s[i] (the quote).
std::string literal(const std::string& where, const std::string& s, size_t& i) {
  char quote = s[i++];
  std::string value;
  while (i < s.size() && s[i] != quote) {
    if (s[i] == '\\') {
      i++;
      // A backslash as the last character of the line leaves nothing to decode; breaking out here
      // reaches the unterminated check below.
      if (i >= s.size()) break;
      value += static_cast<char>(escape(where, s, i));
    } else {
      value += s[i];
    }
    i++;
  }
  if (i >= s.size()) fail(where, "unterminated literal");
  // Steps over the closing quote, so split can look directly at what follows, such as the dash of
  // a character range.
  i++;
  return value;
}

// Accepts an optional minus followed by digits only. An empty string or a lone "-" is not a
// number, which lets split keep "-" as a name, as entry lines need.
bool is_number(const std::string& t) {
  size_t k = (t[0] == '-') ? 1 : 0;
  if (k >= t.size()) return false;
  for (; k < t.size(); k++)
    if (!isdigit(static_cast<unsigned char>(t[k]))) return false;
  return true;
}

std::vector<Word> split(const std::string& where, const std::string& s) {
  std::vector<Word> words;
  size_t i = 0;
  while (true) {
    while (i < s.size() && isspace(static_cast<unsigned char>(s[i]))) i++;
    if (i >= s.size()) break;
    Word w;
    w.where = where;
    if (s[i] == '"') {
      w.kind = Word::String;
      w.text = literal(where, s, i);
    } else if (s[i] == '\'') {
      w.kind = Word::Char;
      std::string v = literal(where, s, i);
      // Tested after escapes are decoded, so '\n' passes while '' and 'ab' are rejected.
      if (v.size() != 1) fail(where, "a character literal holds one character");
      // Going through unsigned char keeps codes above 127 positive: '\377' becomes 255, not -1,
      // where char is signed.
      w.value = w.hi = static_cast<unsigned char>(v[0]);
      // A character range must be written without spaces, because the dash has to touch both
      // quotes. The i++ then puts i on the opening quote that literal expects.
      if (i + 1 < s.size() && s[i] == '-' && s[i + 1] == '\'') {
        i++;
        std::string h = literal(where, s, i);
        if (h.size() != 1) fail(where, "a character literal holds one character");
        w.hi = static_cast<unsigned char>(h[0]);
      }
    } else {
      size_t j = i;
      while (j < s.size() && !isspace(static_cast<unsigned char>(s[j]))) j++;
      w.text = s.substr(i, j - i);
      i = j;
      // The search starts at index 1 so that a leading minus is not taken for the range dash:
      // -5-10 splits at index 2 into -5 and 10. If either side is not a number, as in a-b or 5-,
      // the word stays a name.
      size_t dash = w.text.find('-', 1);
      if (is_number(w.text)) {
        w.kind = Word::Number;
        w.value = w.hi = atol(w.text.c_str());
      } else if (dash != std::string::npos && is_number(w.text.substr(0, dash)) &&
                 is_number(w.text.substr(dash + 1))) {
        w.kind = Word::Number;
        w.value = atol(w.text.substr(0, dash).c_str());
        w.hi = atol(w.text.substr(dash + 1).c_str());
      } else {
        w.kind = Word::Name;
      }
    }
    words.push_back(w);
  }
  return words;
}

// Appends to the shared lines vector in reading order, so an included file's lines land exactly
// where its include line stood. That matters because the current section carries over from one
// line to the next.
void read_into(const std::string& path, std::vector<Line>& lines, int depth) {
  // The top file has depth 0, so files down to depth 8 are read. The limit also stops a file that
  // includes itself, directly or through others.
  if (depth > 8) fail(path, "includes nest too deeply");
  std::ifstream in(path);
  if (!in) fail(path, "cannot open");
  std::string dir;
  size_t slash = path.rfind('/');
  // Keeps the trailing slash so that include names can simply be appended. A path without a slash
  // leaves dir empty, and the name is used as it is.
  if (slash != std::string::npos) dir = path.substr(0, slash + 1);
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    number++;
    std::string where = path + ":" + std::to_string(number);
    size_t k = text.find_first_not_of(" \t\r");
    if (k == std::string::npos || text[k] == '#') continue;
    Line line{split(where, text), where};
    // isspace in split skips more characters than the blank test above, so a line holding just a
    // form feed gets this far with no words. Dropping it lets later code read words[0] without a
    // check.
    if (line.words.empty()) continue;
    if (line.words[0].kind == Word::Name && line.words[0].text == "include") {
      if (line.words.size() != 2) fail(where, "include takes one file name");
      read_into(dir + line.words[1].text, lines, depth + 1);
      continue;
    }
    lines.push_back(line);
  }
}

const std::string& name_of(const Word& w) {
  if (w.kind != Word::Name) fail(w.where, "a name is expected here");
  return w.text;
}

// A range such as 12-31 is also of kind Number, so value and hi are compared to accept single
// numbers only.
int int_of(const Word& w) {
  if (w.kind != Word::Number || w.value != w.hi) fail(w.where, "a number is expected here");
  return static_cast<int>(w.value);
}

// Splits words at the bare "/" separators.
std::vector<std::vector<Word>> parts(const std::vector<Word>& words, size_t from) {
  // Starting with one empty part means n separators give n + 1 parts, empty ones included. Callers
  // can therefore check the count first and then index; `1 2 / "x" / 3` gives three parts. A
  // quoted "/" is a String and does not split.
  std::vector<std::vector<Word>> out(1);
  for (size_t k = from; k < words.size(); k++) {
    if (words[k].kind == Word::Name && words[k].text == "/")
      out.emplace_back();
    else
      out.back().push_back(words[k]);
  }
  return out;
}

std::vector<int> ints(const std::vector<Word>& words) {
  std::vector<int> v;
  for (const Word& w : words) v.push_back(int_of(w));
  return v;
}

std::string string_of(const std::vector<Word>& words, const std::string& where) {
  if (words.size() != 1 || words[0].kind != Word::String) fail(where, "one \"format\" is expected");
  return words[0].text;
}

void recovery_line(const Line& line, Recovery& r, bool parser) {
  const std::string& key = line.words[0].text;
  if (key == "model") {
    auto p = parts(line.words, 1);
    RecoveryModel m;
    // The parser form has an extra bound at index 1. Format and params are therefore indexed from
    // the end: 2 and 3 for the parser, 1 and 2 for the scanner.
    size_t want = parser ? 4 : 3;
    if (p.size() != want) fail(line.where, "model: REFS / [BOUND /] \"format\" / PARAMS");
    m.refs = ints(p[0]);
    if (parser) {
      if (p[1].size() != 1) fail(line.where, "one bound");
      m.bound = int_of(p[1][0]);
    }
    m.format = string_of(p[want - 2], line.where);
    m.params = ints(p[want - 1]);
    r.models.push_back(m);
  } else if (key == "forced") {
    auto p = parts(line.words, 1);
    if (p.size() != 2) fail(line.where, "forced \"format\" / PARAMS");
    r.has_forced = true;
    r.forced.format = string_of(p[0], line.where);
    r.forced.params = ints(p[1]);
  } else if (key == "global") {
    r.global.push_back(string_of({line.words.begin() + 1, line.words.end()}, line.where));
  } else if (key == "lookahead" && line.words.size() == 2) {
    r.lookahead = int_of(line.words[1]);
  } else if (key == "expected_max" && line.words.size() == 2) {
    r.expected_max = int_of(line.words[1]);
  } else if (key == "no_delete") {
    // List settings accumulate over repeated lines, whereas a repeated lookahead or expected_max
    // replaces the earlier value. The words are stored unresolved, with their kind and position.
    r.no_delete.insert(r.no_delete.end(), line.words.begin() + 1, line.words.end());
  } else if (key == "no_insert") {
    r.no_insert.insert(r.no_insert.end(), line.words.begin() + 1, line.words.end());
  } else if (key == "key") {
    r.key.insert(r.key.end(), line.words.begin() + 1, line.words.end());
  } else {
    fail(line.where, "unknown recovery setting " + key);
  }
}

// Tree actions by number, as the tree constructor runs them.
const std::set<std::string> kTreeActions = {"pass", "family", "append", "prepend",
                                            "error", "leaf", "newlist"};

// In `sum = sum "+" term => 5 family add`, the loop stops at k = 5; the action is then word 6, the
// tree action word 7 and the node kind word 8. The right-hand side may be empty, as in `list = =>
// 3`.
Production production_line(const Line& line) {
  const auto& w = line.words;
  Production p;
  p.where = line.where;
  p.lhs = name_of(w[0]);
  if (w.size() < 2 || w[1].kind != Word::Name || w[1].text != "=")
    fail(line.where, "production: LHS = SYMBOLS => ACTION");
  size_t k = 2;
  for (; k < w.size() && !(w[k].kind == Word::Name && w[k].text == "=>"); k++) {
    if (w[k].kind == Word::String) {
      p.rhs.push_back(w[k].text);
      // Kept in step with rhs, one flag per symbol, since the stripped text no longer shows
      // whether a symbol was quoted.
      p.rhs_is_terminal.push_back(true);
    } else {
      p.rhs.push_back(name_of(w[k]));
      p.rhs_is_terminal.push_back(false);
    }
  }
  // Covers both a missing => (k equals w.size()) and a => with nothing after it.
  if (k + 1 >= w.size()) fail(line.where, "=> ACTION is missing");
  p.action = int_of(w[k + 1]);
  if (k + 2 < w.size()) {
    std::string t = name_of(w[k + 2]);
    if (!kTreeActions.count(t)) fail(line.where, "unknown tree action " + t);
    // The position in this array is the stored number, and build_parser_tables tests 0, 4 and 5
    // for pass, error and leaf. Changing the order here means changing those tests; a new name
    // also has to go into kTreeActions.
    static const char* order[] = {"pass", "family", "append", "prepend", "error", "leaf", "newlist"};
    for (int a = 0; a < 7; a++)
      if (t == order[a]) p.tree_action = a;
    if (k + 3 < w.size()) p.node_kind = name_of(w[k + 3]);
    if (k + 4 < w.size()) fail(line.where, "unexpected words after the node kind");
  }
  return p;
}

}  // namespace

std::vector<Line> read_description(const std::string& path) {
  std::vector<Line> lines;
  read_into(path, lines, 0);
  return lines;
}

Language parse_language(const std::vector<Line>& lines) {
  Language lang;
  // Fills index 0 so that the first production gets number 1. This is also why an empty grammar is
  // detected below as fewer than two entries.
  lang.productions.emplace_back();
  enum Section { None, Grammar, PRecovery, SRecovery, Classes, States } section = None;
  for (const Line& line : lines) {
    const auto& w = line.words;
    // A first word that is not a bare name gives an empty head, so quoted text cannot be mistaken
    // for a keyword.
    const std::string head = w[0].kind == Word::Name ? w[0].text : "";
    // Keywords are tried before the section content, whatever the section. Many also require a
    // word count, so a production whose left side is called record still reaches the grammar
    // branch, but one called nodes or terminals does not.
    if (head == "language" && w.size() == 2) {
      lang.name = name_of(w[1]);
    } else if (head == "record" && w.size() == 2) {
      lang.record = name_of(w[1]);
    } else if (head == "entry" && w.size() == 3) {
      std::string which = name_of(w[1]), fn = name_of(w[2]);
      // A dash stores an empty name, which for the parser entry replaces the default set in
      // Language.
      if (fn == "-") fn.clear();
      if (which == "parser")
        lang.parser_entry = fn;
      else if (which == "semantic")
        lang.semantic_entry = fn;
      else if (which == "tree_pass")
        lang.tree_pass = fn;
      else if (which == "scanner_recovery")
        lang.scanner_recovery = fn;
      else if (which == "parser_recovery")
        lang.parser_recovery = fn;
      else if (which == "scanner_action")
        lang.scanner_action = fn;
      else
        fail(line.where, "unknown entry " + which);
    } else if (head == "terminals") {
      for (size_t k = 1; k < w.size(); k++) {
        if (w[k].kind != Word::String) fail(w[k].where, "terminal names are quoted");
        lang.terminals.push_back(w[k].text);
      }
    } else if (head == "generic") {
      for (size_t k = 1; k < w.size(); k++) lang.generic.push_back(w[k].text);
    } else if (head == "nodes") {
      for (size_t k = 1; k < w.size(); k++) lang.nodes.push_back(name_of(w[k]));
    } else if (head == "leaf" && w.size() == 3) {
      lang.leaf[w[1].text] = name_of(w[2]);
    } else if (head == "grammar" && w.size() == 1) {
      section = Grammar;
    } else if (head == "precovery" && w.size() == 1) {
      section = PRecovery;
    } else if (head == "srecovery" && w.size() == 1) {
      section = SRecovery;
    } else if (head == "classes" && w.size() == 1) {
      section = Classes;
    } else if (head == "default" && w.size() == 2) {
      lang.default_class = name_of(w[1]);
      // The default class is added without characters and takes its place in the list at this
      // line, so moving the line changes the numbering of the classes.
      lang.classes.push_back({lang.default_class, {}});
    } else if (head == "group") {
      if (w.size() < 4 || name_of(w[2]) != "=") fail(line.where, "group NAME = CLASS ...");
      // The lookup creates the group on first use and finds it again later, so repeated lines for
      // one name extend it.
      auto& g = lang.groups[name_of(w[1])];
      for (size_t k = 3; k < w.size(); k++) g.push_back(name_of(w[k]));
    } else if (head == "state" && (w.size() == 2 || w.size() == 3)) {
      if (w.size() == 3 && name_of(w[2]) != "lookahead") fail(line.where, "state NAME [lookahead]");
      section = States;
      // The section becomes States only together with this push, which guarantees that
      // states.back() exists when a row is read.
      lang.states.push_back({name_of(w[1]), {}, line.where, w.size() == 3});
    } else if (section == Grammar) {
      lang.productions.push_back(production_line(line));
    } else if (section == PRecovery || section == SRecovery) {
      recovery_line(line, section == PRecovery ? lang.precovery : lang.srecovery,
                    section == PRecovery);
    } else if (section == Classes) {
      ScanClass c{name_of(w[0]), {}};
      for (size_t k = 1; k < w.size(); k++) {
        if (w[k].kind != Word::Char && w[k].kind != Word::Number)
          fail(w[k].where, "characters are 'c', codes or ranges");
        // Codes must lie in 0 to 255 and ranges must not run backwards. Then 'a'-'c' expands to
        // 97, 98, 99, and a single character runs the loop once.
        if (w[k].value < 0 || w[k].hi > 255 || w[k].value > w[k].hi)
          fail(w[k].where, "bad character range");
        for (long ch = w[k].value; ch <= w[k].hi; ch++) c.chars.push_back(static_cast<int>(ch));
      }
      lang.classes.push_back(c);
    } else if (section == States) {
      ScanRow row;
      row.where = line.where;
      size_t k = 0;
      // Only the first bare colon separates; later ones belong to the commands. At least one class
      // is required before it, but the command list may be empty.
      for (; k < w.size() && !(w[k].kind == Word::Name && w[k].text == ":"); k++)
        row.classes.push_back(name_of(w[k]));
      if (k == w.size() || row.classes.empty()) fail(line.where, "row: CLASSES : COMMANDS");
      row.commands.assign(w.begin() + static_cast<long>(k) + 1, w.end());
      lang.states.back().rows.push_back(row);
    } else {
      fail(line.where, "unexpected line");
    }
  }
  // Checked after the last line, since these settings may appear in any order and in any included
  // file.
  if (lang.name.empty() || lang.record.empty()) fail("description", "language and record are required");
  if (lang.terminals.size() < 2) fail("description", "at least one terminal and End Of File");
  if (lang.productions.size() < 2) fail("description", "the grammar is empty");
  return lang;
}

// scangen.cpp: scanner tables of a language from its transition description.
//
// Classes: 1 is never a character class (its column flags the look-ahead
// states), 2 is End Of File ("eof"), the described classes follow from 3.
// States: numbered in description order from 1, the first being the start
// state of every token; "state NAME lookahead" declares a look-ahead state,
// whose rows are indexed by the class of a character after the current one.
//
// A row "CLASSES : COMMANDS" sets the command of those classes (or groups;
// "*" = every class not yet set in this state; unset classes are errors).
// COMMANDS is a sequence
//     [keep] [next] FINAL
// where FINAL is one of
//     stay | goto STATE | token "TERMINAL" | skip | error
//     peek STATE | peek_next STATE | built[:N]
//     @ACTION[:PARAM] COMMANDS          built-in action, then the commands
//     @user:N COMMANDS                  the scanner action entry's action N
//     case PRED[:PARAM] => COMMANDS ; ... ; else => COMMANDS
// keep appends the current character to the token, next reads the next one
// (keep first).  skip ends a comment or a skipped text (its kept text, if
// any, becomes the comment of the next token).  peek goes to a look-ahead
// state with the first character after the current one, peek_next (in a
// look-ahead state) with the next one; a goto from a look-ahead state to an
// ordinary one goes on with the current character.  A look-ahead state
// neither keeps, reads nor stays.  built ends the token as a scanner action
// built it (command 10, or N from 10 to 15).  Built-in actions: upper lower
// set reset erase include upcase lowcase put mark release incr decr report
// warn (report:N: a located error, the scanner's global message N, at the
// start of the token; warn:N: the same as a warning; include:N: the text names a file read in place, N is the
// scanner action run at its end);
// predicates: bol nonzero zero notbol eol_next not_eol_next lead (else:
// always); lead: no token begun on the current character's line before it.
//
// Command words (16 bits): command << 12 | 0x800 keep | 0x400 next | argument.
#include <algorithm>
#include <map>

#include "tables.h"

namespace {

const char* const kActions[] = {"",     "upper",  "lower", "set",     "reset", "erase", "include",
                                "upcase", "lowcase", "put", "mark", "release", "incr",  "decr", "report",
                                "warn"};
const char* const kPredicates[] = {"always", "bol", "nonzero", "zero", "notbol", "eol_next",
                                   "not_eol_next", "lead"};

int lookup(const char* const* names, int count, const std::string& name) {
  for (int k = 0; k < count; k++)
    if (name == names[k]) return k;
  return -1;
}

struct Builder {
  const Language& lang;
  ScannerTables& out;
  std::map<std::string, int> class_code, state_code;
  bool in_lookahead = false;  // the state whose rows are encoded is a look-ahead state
  std::vector<bool> lookahead;  // by state code

  int target(const std::vector<Word>& w, size_t k, size_t to) {
    if (k + 1 >= to || !state_code.count(w[k + 1].text))
      fail(w[k].where, w[k].text + " an unknown state");
    return state_code[w[k + 1].text];
  }

  int terminal_code(const Word& w) {
    for (size_t k = 0; k < lang.terminals.size(); k++)
      if (lang.terminals[k] == w.text) return static_cast<int>(k) + 1;
    fail(w.where, "unknown terminal \"" + w.text + "\"");
  }

  int word(int command, bool keep, bool next, int arg, const Word& at) {
    if (arg < 0 || arg > 1023) fail(at.where, "argument beyond 10 bits");
    return command << 12 | (keep ? 0x800 : 0) | (next ? 0x400 : 0) | arg;
  }

  // "name:param" -> (name, param)
  std::pair<std::string, int> split_param(const Word& w, const std::string& text) {
    size_t colon = text.find(':');
    if (colon == std::string::npos) return {text, 0};
    std::string p = text.substr(colon + 1);
    if (p.empty() || p.find_first_not_of("0123456789") != std::string::npos)
      fail(w.where, "bad parameter in " + text);
    return {text.substr(0, colon), std::stoi(p)};
  }

  void note_counter(const std::string& name, int param) {
    if (name == "set" || name == "reset" || name == "incr" || name == "decr" || name == "nonzero" ||
        name == "zero")
      out.counter_count = std::max(out.counter_count, param);
  }

  // Encodes words[from, to) as one command word.
  int encode(const std::vector<Word>& w, size_t from, size_t to) {
    bool keep = false, next = false;
    size_t k = from;
    for (; k < to && w[k].kind == Word::Name && (w[k].text == "keep" || w[k].text == "next"); k++)
      (w[k].text == "keep" ? keep : next) = true;
    if (k >= to) fail(w[from < w.size() ? from : 0].where, "a command is missing");
    const Word& c = w[k];
    if (c.kind != Word::Name) fail(c.where, "a command is expected");
    auto only = [&](size_t n) {
      if (k + n != to) fail(c.where, "unexpected words after " + c.text);
    };
    if (in_lookahead && (keep || next || c.text == "stay"))
      fail(c.where, "a look-ahead state neither keeps, reads nor stays");
    if (c.text == "stay") {
      only(1);
      return word(1, keep, next, 0, c);
    }
    if (c.text == "goto") {
      only(2);
      int s = target(w, k, to);
      if (lookahead[s] && !in_lookahead) fail(c.where, "only peek enters a look-ahead state");
      return word(2, keep, next, s, c);
    }
    if (c.text == "peek" || c.text == "peek_next") {
      only(2);
      int s = target(w, k, to);
      if (!lookahead[s]) fail(c.where, c.text + " goes to a look-ahead state");
      if (c.text == "peek_next" && !in_lookahead) fail(c.where, "peek_next in a look-ahead state only");
      return word(c.text == "peek" ? 7 : 8, keep, next, s, c);
    }
    if (c.text == "built" || c.text.compare(0, 6, "built:") == 0) {
      only(1);
      int command = c.text == "built" ? 10 : split_param(c, c.text).second;
      if (command < 10 || command > 15) fail(c.where, "built:N with N from 10 to 15");
      return word(command, keep, next, 0, c);
    }
    if (c.text == "token") {
      only(2);
      if (w[k + 1].kind != Word::String) fail(c.where, "token \"TERMINAL\"");
      return word(4, keep, next, terminal_code(w[k + 1]), c);
    }
    if (c.text == "skip") {
      only(1);
      return word(4, keep, next, 0, c);
    }
    if (c.text == "error") {
      only(1);
      if (keep || next) fail(c.where, "an error neither keeps nor reads");
      return 0;
    }
    if (c.text[0] == '@') {
      auto np = split_param(c, c.text.substr(1));
      if (np.first == "user") {
        size_t e = out.actions.size();
        out.actions.emplace_back();
        int rest = encode(w, k + 1, to);
        out.actions[e] = {rest, np.second, 0, 0, 0};
        return word(9, keep, next, static_cast<int>(e), c);
      }
      int code = lookup(kActions, 16, np.first);
      if (code <= 0) fail(c.where, "unknown action " + np.first);
      if ((np.first == "report" || np.first == "warn") && (np.second < 1 || np.second > static_cast<int>(lang.srecovery.global.size())))
        fail(c.where, np.first + ":N names a global message of srecovery");
      note_counter(np.first, np.second);
      size_t e = out.actions.size();
      out.actions.emplace_back();
      int rest = encode(w, k + 1, to);
      out.actions[e] = {rest, code, np.second, 1, 0};
      return word(9, keep, next, static_cast<int>(e), c);
    }
    if (c.text == "case") {
      // Alternatives separated by ";", each PRED => COMMANDS.
      std::vector<std::pair<size_t, size_t>> alts;
      size_t start = k + 1;
      for (size_t j = start; j <= to; j++)
        if (j == to || (w[j].kind == Word::Name && w[j].text == ";")) {
          alts.push_back({start, j});
          start = j + 1;
        }
      // The list's entries are consecutive: reserve them (and a final
      // "always => error" when there is no else) before encoding the
      // alternatives, which may add entries of their own.
      bool has_else = false;
      for (const auto& a : alts)
        if (a.first < to && w[a.first].text == "else") has_else = true;
      size_t first = out.actions.size();
      out.actions.resize(first + alts.size() + (has_else ? 0 : 1));
      if (!has_else) out.actions.back() = {0, 0, 0, 1, 1};
      for (size_t a = 0; a < alts.size(); a++) {
        size_t s = alts[a].first, e = alts[a].second;
        if (e - s < 3 || w[s + 1].text != "=>") fail(c.where, "case PRED => COMMANDS ; ...");
        std::string pred = w[s].text == "else" ? "always" : w[s].text;
        auto np = split_param(w[s], pred);
        int code = lookup(kPredicates, 8, np.first);
        if (code < 0) fail(w[s].where, "unknown predicate " + np.first);
        note_counter(np.first, np.second);
        int rest = encode(w, s + 2, e);
        out.actions[first + a] = {rest, code, np.second, 1, 1};
      }
      return word(9, keep, next, static_cast<int>(first), c);
    }
    fail(c.where, "unknown command " + c.text);
  }
};

}  // namespace

ScannerTables build_scanner_tables(const Language& lang) {
  ScannerTables out;
  Builder b{lang, out, {}, {}, false, {}};
  out.class_names = {"", "lookahead-flag", "eof"};
  b.class_code["eof"] = 2;
  for (const ScanClass& c : lang.classes) {
    if (b.class_code.count(c.name)) fail(lang.name, "class " + c.name + " declared twice");
    out.class_names.push_back(c.name);
    b.class_code[c.name] = static_cast<int>(out.class_names.size()) - 1;
  }
  out.class_count = static_cast<int>(out.class_names.size()) - 1;
  if (lang.default_class.empty()) fail(lang.name, "no default class");
  out.char_class.assign(256, b.class_code[lang.default_class]);
  for (const ScanClass& c : lang.classes)
    for (int ch : c.chars) out.char_class[ch] = b.class_code[c.name];

  out.state_names.push_back("");
  b.lookahead.push_back(false);
  for (const ScanState& s : lang.states) {
    if (b.state_code.count(s.name)) fail(s.where, "state " + s.name + " declared twice");
    out.state_names.push_back(s.name);
    b.state_code[s.name] = static_cast<int>(out.state_names.size()) - 1;
    b.lookahead.push_back(s.lookahead);
  }
  out.state_count = static_cast<int>(lang.states.size());
  if (out.state_count == 0 || out.state_count > 1023) fail(lang.name, "1 to 1023 scanner states");
  if (b.lookahead[1]) fail(lang.states[0].where, "the start state is no look-ahead state");
  out.actions.emplace_back();
  out.matrix.assign(out.state_count + 1, std::vector<int>(out.class_count + 1, 0));
  for (int s = 1; s <= out.state_count; s++) {
    const ScanState& st = lang.states[s - 1];
    b.in_lookahead = st.lookahead;
    if (st.lookahead) out.matrix[s][1] = 1;
    std::vector<bool> set(out.class_count + 1, false);
    for (const ScanRow& row : st.rows) {
      std::vector<int> cls;
      for (const std::string& name : row.classes) {
        if (name == "*") {
          for (int c = 2; c <= out.class_count; c++)
            if (!set[c]) cls.push_back(c);
        } else if (lang.groups.count(name)) {
          for (const std::string& m : lang.groups.at(name)) {
            if (!b.class_code.count(m)) fail(row.where, "unknown class " + m + " in group " + name);
            cls.push_back(b.class_code[m]);
          }
        } else if (b.class_code.count(name)) {
          cls.push_back(b.class_code[name]);
        } else {
          fail(row.where, "unknown class " + name);
        }
      }
      int command = b.encode(row.commands, 0, row.commands.size());
      for (int c : cls) {
        if (set[c]) fail(row.where, "class " + out.class_names[c] + " set twice in state " + st.name);
        set[c] = true;
        out.matrix[s][c] = command;
      }
    }
  }
  if (out.actions.size() > 1024) fail(lang.name, "too many scanner action entries");

  for (const Word& w : lang.srecovery.no_delete) {
    if (w.kind != Word::Char && w.kind != Word::Number) fail(w.where, "no_delete lists characters");
    for (long ch = w.value; ch <= w.hi; ch++) out.no_delete.push_back(static_cast<int>(ch));
  }
  for (const Word& w : lang.srecovery.no_insert) {
    if (!b.class_code.count(w.text)) fail(w.where, "no_insert lists classes");
    out.no_insert.push_back(b.class_code[w.text]);
  }
  std::sort(out.no_delete.begin(), out.no_delete.end());
  std::sort(out.no_insert.begin(), out.no_insert.end());
  return out;
}

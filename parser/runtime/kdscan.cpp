// The table-driven scanner.
#include "kdscan.h"

#include <cctype>
#include <cstring>

#include "kderr.h"
#include "kdmem.h"
#include "kdparse.h"
#include "kdstr.h"
#include "kdutil.h"

kdsvar_record kdsvar;

namespace {

int class_of(int ch) { return kdsvar.tables.S_char_to_simple_class[ch]; }

const unsigned short* row(int state) { return kdsvar.tables.S_transition_matrix[state]; }

void text_append(int ch) {
  kdsvar_record& s = kdsvar;
  if (s.text_length + 2 > s.text_capacity) {
    s.text_capacity *= 2;
    s.text = static_cast<char*>(kdrun_realloc(s.text, static_cast<size_t>(s.text_capacity)));
  }
  s.text[s.text_length++] = static_cast<char>(ch);
}

void start_token() {
  kdsvar_record& s = kdsvar;
  s.text_length = 0;
  s.mark = -1;
  s.token.source_index = {kdsrcmngr.source_name, kdsrcmngr.line, kdsrcmngr.column};
  s.token_previous_char = kdsrcmngr.previous_char;
}

bool builtin_predicate(const kds_action_entry& e) {
  const kdsrcmngr_record& src = kdsrcmngr;
  switch (e.code) {
    case 0: return true;
    case 1: return src.previous_char == '\n';
    case 2: return kdsvar.counters[e.param] != 0;
    case 3: return kdsvar.counters[e.param] == 0;
    case 4: return src.previous_char != '\n';
    case 5: return src.current_char == '\n' || src.current_char == -1;
    case 6: return src.current_char != '\n' && src.current_char != -1;
    default: return false;
  }
}

void builtin_action(const kds_action_entry& e) {
  kdsvar_record& s = kdsvar;
  switch (e.code) {
    case 1:
      if (s.text_length) s.text[s.text_length - 1] = static_cast<char>(toupper(static_cast<unsigned char>(s.text[s.text_length - 1])));
      break;
    case 2:
      if (s.text_length) s.text[s.text_length - 1] = static_cast<char>(tolower(static_cast<unsigned char>(s.text[s.text_length - 1])));
      break;
    case 3: s.counters[e.param] = 1; break;
    case 4: s.counters[e.param] = 0; break;
    case 5:
      s.text_length = s.mark >= 0 ? s.mark : 0;
      s.mark = -1;
      break;
    case 7:
      for (int k = 0; k < s.text_length; k++) s.text[k] = static_cast<char>(toupper(static_cast<unsigned char>(s.text[k])));
      break;
    case 8:
      for (int k = 0; k < s.text_length; k++) s.text[k] = static_cast<char>(tolower(static_cast<unsigned char>(s.text[k])));
      break;
    case 9: text_append(e.param); break;
    case 10:
      s.mark = s.text_length;
      s.mark_index = {kdsrcmngr.source_name, kdsrcmngr.line, kdsrcmngr.column};
      s.mark_previous_char = kdsrcmngr.previous_char;
      break;
    case 11: {
      // Push the text after the mark (all of it without one) back in front
      // of the current character, at the position it was read from.
      int from = s.mark >= 0 ? s.mark : 0;
      kdsource_index at = s.mark >= 0 ? s.mark_index : s.token.source_index;
      int previous = s.mark >= 0 ? s.mark_previous_char : s.token_previous_char;
      s.text[s.text_length] = '\0';
      kdsrcpush(previous, s.text + from, at.file_name, at.line, at.column);
      s.text_length = from;
      s.mark = -1;
      break;
    }
    case 12: s.counters[e.param]++; break;
    case 13: s.counters[e.param]--; break;
    case 14: {
      // A construct that cannot go on (a quoted form at the end of its
      // line, a comment before a sentence line): the language closes it and
      // says so where it began.
      const kdsource_index& at = s.token.source_index;
      kderror({at.file_name, static_cast<unsigned long>(at.line), static_cast<unsigned long>(at.column)}, 2,
              s.tables.S_global_mess[e.param], s.record->err_titles[2] + 1);
      break;
    }
    case 6:
      kdtrap("kdscanner", "include");
      break;
    default: break;
  }
}

// Runs the action or predicate list of entry `number`; returns the command
// to go on with and the code of the entry that led to it.
unsigned short run_entry(int number, int* code) {
  kdsvar_record& s = kdsvar;
  const kds_action_entry* entries = s.tables.KDS_action_or_prdct_code;
  if (entries[number].is_predicate) {
    for (int k = number; entries[k].is_predicate; k++) {
      const kds_action_entry& e = entries[k];
      bool holds;
      if (e.is_builtin) {
        holds = builtin_predicate(e);
      } else {
        holds = s.eval_predicates && s.tables.scanner_action &&
                s.tables.scanner_action(KD_PREDICATE, e.code);
        if (e.param) holds = !holds;
      }
      if (holds) {
        *code = e.code;
        return e.next_command;
      }
    }
    return 0;  // a list without a holding predicate: a lexical error
  }
  const kds_action_entry& e = entries[number];
  if (e.is_builtin && s.run_builtins) {
    builtin_action(e);
  } else if (s.call_scanner_action && s.tables.scanner_action) {
    s.text[s.text_length] = '\0';
    s.tables.scanner_action(KD_ACTION, e.code);
  }
  *code = e.code;
  return e.next_command;
}

int intern_text() {
  kdsvar_record& s = kdsvar;
  return s.text_length ? kdstr2save(s.text, static_cast<size_t>(s.text_length)) : 1;
}

}  // namespace

bool kdscan_it() {
  kdsvar_record& s = kdsvar;
  s.token.comment = nullptr;
  start_token();
  int state = 1;
  int entry_code = 0;
  unsigned cmd = row(state)[class_of(kdsrcmngr.current_char)];
  for (;;) {
    if (cmd & KDS_KEEP) text_append(kdsrcmngr.current_char);
    if (cmd & KDS_NEXT) kdnext_char();
    int arg = cmd & 0x3ff;
    switch (cmd >> 12) {
      case 0: {
        int cls = class_of(kdsrcmngr.current_char);
        if (s.tables.scanner_recovery && s.tables.scanner_recovery(KD_ACTION, state, &cls)) {
          cmd = row(state)[cls];
          continue;
        }
        s.token.code = s.tables.terminal_count;
        s.token.string_id = 1;
        kdtkn_append(s.token);
        return true;
      }
      case 1:
        cmd = row(state)[class_of(kdsrcmngr.current_char)];
        continue;
      case 2:
        state = arg;
        cmd = row(state)[class_of(kdsrcmngr.current_char)];
        continue;
      case 3:
      case 5: {
        int code = s.tables.keyword_check
                       ? s.tables.keyword_check(s.text, s.text_length) : 0;
        if (code) {
          s.token.code = code;
          s.token.string_id = 1;
        } else if (arg) {
          s.token.code = arg;
          s.token.string_id = intern_text();
        } else {
          s.erased_keywords++;
          if (!s.no_unknown_keyword_message) {
            const kdsource_index& at = s.token.source_index;
            kderror({at.file_name, static_cast<unsigned long>(at.line), static_cast<unsigned long>(at.column)},
                    2, "%sThis unknown keyword is erased.", s.record->err_titles[2] + 1);
          }
          start_token();
          state = 1;
          cmd = row(state)[class_of(kdsrcmngr.current_char)];
          continue;
        }
        break;
      }
      case 4:
      case 6:
        if (arg == 0) {
          // A comment or a skipped text: a kept text becomes the comment of
          // the next token (a later one replaces it).
          if (s.text_length) {
            char* booked = kdcomment_book(&kdplocals.comment, s.text_length);
            memcpy(booked, s.text, static_cast<size_t>(s.text_length));
            s.token.comment = booked;
          }
          start_token();
          state = 1;
          cmd = row(state)[class_of(kdsrcmngr.current_char)];
          continue;
        }
        s.token.code = arg;
        s.token.string_id = intern_text();
        break;
      case 9:
        cmd = run_entry(arg, &entry_code);
        continue;
      default:
        kdtrap("kdscanner", "scan_it");
        return false;
    }
    // Token end.
    if ((cmd >> 12) == 5 || (cmd >> 12) == 6) {
      s.text[s.text_length] = '\0';
      if (s.call_scanner_action && s.tables.scanner_action) s.tables.scanner_action(KD_ACTION, entry_code);
    }
    kdtkn_append(s.token);
    return true;
  }
}

bool kdscanner(int code, language_tables* record) {
  kdsvar_record& s = kdsvar;
  switch (code) {
    case KD_INIT:
      kdcheck_magic_number(record->magic, KD_TABLES_MAGIC, "SCANNER");
      s.record = record;
      s.tables = record->scanner_tables;
      s.text_capacity = 120;
      s.text = static_cast<char*>(kdrun_malloc(static_cast<size_t>(s.text_capacity)));
      s.text_length = 0;
      s.counters = s.tables.counter_count > 0
                       ? static_cast<int*>(kdrun_alloc(static_cast<size_t>(s.tables.counter_count) + 1, sizeof(int)))
                       : nullptr;
      s.no_unknown_keyword_message = false;
      s.run_builtins = s.call_scanner_action = s.eval_predicates = true;
      s.erased_keywords = 0;
      record->scanner_tables.S_char_to_simple_class[-1] = 2;
      if (!s.tables.flags.no_comment_store) kdcomment_mngr(KD_INIT, 1024);
      return true;
    case KD_BEGIN:
      s.include_depth = 0;
      if (s.counters) memset(s.counters, 0, sizeof(int) * (static_cast<size_t>(s.tables.counter_count) + 1));
      kdnext_char();
      return true;
    case KD_ACTION:
      return kdscan_it();
    case KD_END:
      return true;
    case KD_CLOSE:
      kdrun_free(s.text);
      s.text = nullptr;
      if (s.counters) kdrun_free(s.counters);
      s.counters = nullptr;
      if (s.tables.scanner_recovery) s.tables.scanner_recovery(KD_CLOSE, 0, nullptr);
      if (!s.tables.flags.no_comment_store) kdcomment_mngr(KD_CLOSE, 0);
      return true;
    default:
      fputs("The function \"kdscanner\" is out of date with respect to its specification.\n",
            kdstderr ? kdstderr : stderr);
      kdexit(KD_EXIT_OUT_OF_DATE);
  }
}

// The table-driven scanner.
#include "kdscan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "kderr.h"
#include "kdmem.h"
#include "kdparse.h"
#include "kdsrc.h"
#include "kdstr.h"
#include "kdutil.h"

kdsvar_record kdsvar;
size_t kds_text_bound = KDSTR_LENGTH_MAX;

namespace {

// True while the state being run is a look-ahead state.
bool in_lookahead = false;

int class_of(int ch) { return kdsvar.tables.S_char_to_simple_class[ch]; }

const unsigned short* row(int state) { return kdsvar.tables.S_transition_matrix[state]; }

// A look-ahead state's row carries a non-zero flag at class 1.
bool is_lookahead(int state) { return row(state)[1] != 0; }

// The character a state's row is indexed by: the one at the look position
// in a look-ahead state, the current one otherwise.
int char_for(int state) {
  const kdsrcmngr_record& src = kdsrcmngr;
  if (!is_lookahead(state)) return src.current_char;
  // Only commands 7 and 8 start a look-ahead.
  if (!src.has_buffer) kdtrap("kdscanner", "scan_it (a look-ahead state without look-ahead)");
  return src.buffer[src.labufindex];
}

int command_at(int state) { return row(state)[class_of(char_for(state))]; }

// The bytes of the counters, 1 .. counter_count.
size_t counters_bytes() { return sizeof(int) * (static_cast<size_t>(kdsvar.tables.counter_count) + 1); }

void report_at_token(const char* format, const char* a, const char* b);

// Room for one more character of the token text and its NUL: doubled, up
// to the bound.  False when the text may not grow (the token is refused,
// or its sentence is being skipped): it then keeps what it holds.
bool grow_text() {
  kdsvar_record& s = kdsvar;
  if (s.text_refused || s.skips_sentence) return false;
  const size_t most = kds_text_bound + 1;
  if (s.text_capacity >= most) {
    s.text_refused = KDS_TEXT_TOO_LONG;
    char bound[24];
    snprintf(bound, sizeof bound, "%zu", kds_text_bound);
    s.text[s.text_length] = '\0';
    kderr_quote room;
    report_at_token("%sThis token is longer than %s bytes (\"%s\"); its sentence is skipped.", bound,
                    kderr_quoted(s.text, static_cast<size_t>(s.text_length), &room));
    return false;
  }
  const size_t capacity = s.text_capacity > most / 2 ? most : 2 * s.text_capacity;
  // Refused memory costs the token's sentence, not the run: the buffer
  // stays as it was.
  char* grown = static_cast<char*>(kdrun_try_realloc(s.text, capacity));
  if (grown == nullptr) {
    s.text_refused = KDS_TEXT_NO_MEMORY;
    kdgc_notice();
    return false;
  }
  s.text = grown;
  s.text_capacity = capacity;
  return true;
}

void text_append(int ch) {
  kdsvar_record& s = kdsvar;
  if (static_cast<size_t>(s.text_length) + 2 > s.text_capacity && !grow_text()) return;
  s.text[s.text_length++] = static_cast<char>(ch);
}

void start_token() {
  kdsvar_record& s = kdsvar;
  s.text_length = 0;
  s.mark = -1;
  s.token.source_index = {kdsrcmngr.source_name, kdsrcmngr.line, kdsrcmngr.column};
  s.token_previous_char = kdsrcmngr.previous_char;
  // Only a scanner action gives the token a code before it ends (commands
  // 10-15); none is left over from the previous token.
  s.token.code = 0;
  s.token.string_id = 1;
}

void report_at_token(const char* format, const char* a, const char* b) {
  const kdsource_index& at = kdsvar.token.source_index;
  kderror({at.file_name, static_cast<unsigned long>(at.line), static_cast<unsigned long>(at.column)}, 2, format,
          kdsvar.record->err_titles[2] + 1, a, b);
}

// Opens an included file: read-only, never blocking (a FIFO would wait for
// a writer), and only a regular file.  Null with the reason otherwise.
FILE* open_included(const char* path, const char** reason) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *reason = strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *reason = fstat(fd, &st) != 0 ? strerror(errno) : S_ISDIR(st.st_mode) ? strerror(EISDIR) : "not a regular file";
    close(fd);
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* f = fdopen(fd, "r");
  if (!f) {
    *reason = strerror(errno);
    close(fd);
  }
  return f;
}

// The name of an included file, kept until the scanner closes: the file's
// tokens carry it, and a reader may empty the string table (at the end of
// a sentence) while the file is still being read.
const char* kept_name(const char* path) {
  kdsvar_record& s = kdsvar;
  for (int k = 0; k < s.include_name_count; k++)
    if (strcmp(s.include_names[k], path) == 0) return s.include_names[k];
  if (s.include_name_count == s.include_name_size) {
    const int size = s.include_name_size ? 2 * s.include_name_size : 8;
    s.include_names = static_cast<char**>(kdrun_realloc(s.include_names, sizeof(char*) * static_cast<size_t>(size)));
    s.include_name_size = size;
  }
  size_t length = strlen(path) + 1;
  char* name = static_cast<char*>(kdrun_malloc(length));
  memcpy(name, path, length);
  return s.include_names[s.include_name_count++] = name;
}

// The include action: the token text names the file, which becomes the
// current source until its End Of File.  A refused include leaves the
// source as it was.
void include(const kds_action_entry& e) {
  kdsvar_record& s = kdsvar;
  s.text[s.text_length] = '\0';
  if (s.include_count >= KDS_INCLUDE_DEPTH_MAX) {
    char bound[16];
    snprintf(bound, sizeof bound, "%d", KDS_INCLUDE_DEPTH_MAX);
    kderr_quote room;
    report_at_token("%sIncludes nest deeper than %s: \"%s\" is not included.", bound,
                    kderr_quoted(s.text, static_cast<size_t>(s.text_length), &room));
    start_token();
    return;
  }
  const char* reason = "";
  FILE* f = open_included(s.text, &reason);
  if (!f) {
    kderr_quote room;
    report_at_token("%sThe included file \"%s\" cannot be opened: %s.",
                    kderr_quoted(s.text, static_cast<size_t>(s.text_length), &room), reason);
    start_token();
    return;
  }
  // Every allocation comes before the include is counted: an exhausted
  // memory that abandons the sentence leaves the stack as it was (the
  // file stays open until the scanner closes).
  if (s.include_count == s.include_size) {
    const int size = s.include_size + 5;
    s.include_stack = static_cast<kds_include*>(
        kdrun_realloc(s.include_stack, sizeof(kds_include) * static_cast<size_t>(size)));
    s.include_size = size;
  }
  char* saved_text = static_cast<char*>(kdrun_malloc(static_cast<size_t>(s.text_length) + 1));
  int* saved_counters = nullptr;
  if (s.counters) saved_counters = static_cast<int*>(kdrun_malloc(counters_bytes()));
  const char* name = kept_name(s.text);
  kds_include& top = s.include_stack[s.include_count++];
  top.file = f;
  top.param = e.param;
  top.text = saved_text;
  memcpy(top.text, s.text, static_cast<size_t>(s.text_length) + 1);
  top.text_length = s.text_length;
  top.mark = s.mark;
  top.mark_index = s.mark_index;
  top.mark_previous_char = s.mark_previous_char;
  top.token = s.token;
  top.token_previous_char = s.token_previous_char;
  top.last_token_line = s.last_token_line;
  s.last_token_line = 0;  // the included file's lines
  top.counters = saved_counters;
  if (s.counters) memcpy(top.counters, s.counters, counters_bytes());
  kdsrc_save(&top.source);
  s.include_depth++;
  kdsrc_mngr(KD_BEGIN, f, name);
  kdnext_char();
  start_token();
}

void free_saved_state(kds_include& include) {
  kdrun_free(include.text);
  if (include.counters) kdrun_free(include.counters);
  include.text = nullptr;
  include.counters = nullptr;
}

// Back from an included file to the source that included it.
void end_include() {
  kdsvar_record& s = kdsvar;
  kds_include& top = s.include_stack[--s.include_count];
  s.include_depth--;
  kdsrc_mngr(KD_END, nullptr, nullptr);
  fclose(top.file);
  kdsrc_restore(&top.source);
  // The text buffer never shrinks: the saved text and its NUL fit.
  memcpy(s.text, top.text, static_cast<size_t>(top.text_length) + 1);
  s.text_length = top.text_length;
  s.mark = top.mark;
  s.mark_index = top.mark_index;
  s.mark_previous_char = top.mark_previous_char;
  char* comment = s.token.comment;
  s.token = top.token;
  s.token.comment = comment;
  s.token_previous_char = top.token_previous_char;
  s.last_token_line = top.last_token_line;
  if (top.counters) memcpy(s.counters, top.counters, counters_bytes());
  free_saved_state(top);
  if (s.call_scanner_action && s.tables.scanner_action) s.tables.scanner_action(KD_ACTION, top.param);
}

// Closes the includes that were left open (a sentence abandoned inside one,
// an include depth reset by a reader): their files and saved sources.
void drop_includes() {
  kdsvar_record& s = kdsvar;
  while (s.include_count > 0) {
    kds_include& top = s.include_stack[--s.include_count];
    if (kdsrcmngr.infile == top.file) kdsrcmngr.infile = nullptr;
    fclose(top.file);
    kdsrc_discard(&top.source);
    free_saved_state(top);
  }
}

bool builtin_predicate(const kds_action_entry& e) {
  const kdsrcmngr_record& src = kdsrcmngr;
  if (e.code == 7) return kdscan_is_line_lead(in_lookahead ? src.bufcoords[src.labufindex].line : src.line);
  switch (e.code) {
    case 0: return true;
    case 1:
      // In a look-ahead state: the character before the look position.
      return in_lookahead ? src.buffer[src.labufindex - 1] == '\n' : src.previous_char == '\n';
    case 2: return kdsvar.counters[e.param] != 0;
    case 3: return kdsvar.counters[e.param] == 0;
    case 4: return in_lookahead ? src.buffer[src.labufindex - 1] != '\n' : src.previous_char != '\n';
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
    case 14:
    case 15: {
      // A construct that cannot go on (a quoted form at the end of its
      // line, a comment before a sentence line): the language closes it and
      // says so where it began, as an error; or a construct read as the
      // language would have it written, with a warning.
      const kdsource_index& at = s.token.source_index;
      const int severity = e.code == 14 ? 2 : 1;
      kderror({at.file_name, static_cast<unsigned long>(at.line), static_cast<unsigned long>(at.column)}, severity,
              s.tables.S_global_mess[e.param], s.record->err_titles[severity] + 1);
      break;
    }
    case 6: include(e); break;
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
  return s.text_length && !s.discards_texts ? kdstr2save(s.text, static_cast<size_t>(s.text_length)) : 1;
}

// Sets the state to run and answers its command for the character it reads.
unsigned enter(int state) {
  in_lookahead = is_lookahead(state);
  return command_at(state);
}

// True when the characters come straight from a stream that never waits:
// no look-ahead or pushed-back text in front of them, no string.
bool reads_plain_stream() {
  const kdsrcmngr_record& src = kdsrcmngr;
  return !src.has_buffer && src.infile != nullptr && !src.is_waiting_input;
}

// Does what a command keeps and reads, then follows the commands that stay
// in the state or go to another one (not a look-ahead state), and the skips
// of a character that leave no text (a separator), as long as they come: the
// steps of a token's characters.  Answers the first other command, its
// character kept and read.  Only on a plain stream (and so outside a
// look-ahead): the characters are taken from it, with the coordinates and
// the token text in locals, as kdnext_char, text_append and start_token
// would.
__attribute__((always_inline)) inline unsigned plain_steps(int& state, unsigned cmd) {
  kdsvar_record& s = kdsvar;
  kdsrcmngr_record& src = kdsrcmngr;
  FILE* const f = src.infile;
  const unsigned char* const classes = s.tables.S_char_to_simple_class;
  const unsigned short* const* const matrix = s.tables.S_transition_matrix;
  const unsigned short* r = matrix[state];
  char* text = s.text;
  int length = s.text_length;
  int line = src.line, column = src.column;
  int previous = src.previous_char, current = src.current_char;
  for (;;) {
    if (cmd & KDS_KEEP) {
      if (static_cast<size_t>(length) + 2 > s.text_capacity) {
        // The one call out: the manager's state is made whole first.
        s.text_length = length;
        src.line = line;
        src.column = column;
        src.previous_char = static_cast<short>(previous);
        src.current_char = static_cast<short>(current);
        text_append(current);
        text = s.text;
        length = s.text_length;
      } else {
        text[length++] = static_cast<char>(current);
      }
    }
    if (cmd & KDS_NEXT) {
      previous = current;
      kdsrc_count_past(previous, line, column);
      current = getc_unlocked(f);
      if (current < 0) kdsrc_input_ended();
    }
    const unsigned command = cmd >> 12;
    if (command == 1) {
      cmd = r[classes[current]];
      continue;
    }
    if (command == 2) {
      const int next = static_cast<int>(cmd & 0x3ff);
      if (matrix[next][1] == 0) {
        state = next;
        r = matrix[next];
        cmd = r[classes[current]];
        continue;
      }
    } else if ((command == 4 || command == 6) && (cmd & 0x3ff) == 0 && length == 0 && matrix[1][1] == 0) {
      // A skip: the token starts again at the character after it.
      s.mark = -1;
      s.token.source_index = {src.source_name, line, column};
      s.token_previous_char = previous;
      s.token.code = 0;
      s.token.string_id = 1;
      state = 1;
      r = matrix[1];
      cmd = r[classes[current]];
      continue;
    }
    break;
  }
  s.text_length = length;
  src.line = line;
  src.column = column;
  src.previous_char = static_cast<short>(previous);
  src.current_char = static_cast<short>(current);
  return cmd;
}

// The scan of the token begun, from `state` on `cmd`; with `done`, what cmd
// keeps and reads is done already.  Out of line: kdscan_it keeps the common
// token in a small frame.
__attribute__((noinline)) bool scan_token(int state, unsigned cmd, bool done) {
  kdsvar_record& s = kdsvar;
  int entry_code = 0;
  for (;;) {
    if (done) {
      done = false;
    } else if (!in_lookahead && reads_plain_stream()) {
      cmd = plain_steps(state, cmd);
    } else {
      if (cmd & KDS_KEEP) text_append(kdsrcmngr.current_char);
      if (cmd & KDS_NEXT) kdnext_char();
    }
    int arg = cmd & 0x3ff;
    int command = static_cast<int>(cmd >> 12);
    switch (command) {
      case 0: {
        int cls = class_of(char_for(state));
        if (s.tables.scanner_recovery && s.tables.scanner_recovery(KD_ACTION, state, &cls)) {
          cmd = row(state)[cls];
          continue;
        }
        s.token.code = s.tables.terminal_count;
        s.token.string_id = 1;
        break;
      }
      case 1:
        // A look-ahead state reads no character: staying would not end.
        if (in_lookahead) kdtrap("kdscanner", "scan_it (stay in a look-ahead state)");
        cmd = row(state)[class_of(kdsrcmngr.current_char)];
        continue;
      case 2:
        state = arg;
        cmd = enter(state);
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
          if (!s.no_unknown_keyword_message) report_at_token("%sThis unknown keyword is erased.", "", "");
          start_token();
          state = 1;
          cmd = enter(state);
          continue;
        }
        break;
      }
      case 4:
      case 6:
        if (arg == 0) {
          // A comment or a skipped text: a kept text becomes the comment of
          // the next token (a later one replaces it).
          if (s.text_length && !s.discards_texts) {
            char* booked = kdcomment_book(&kdplocals.comment, s.text_length);
            memcpy(booked, s.text, static_cast<size_t>(s.text_length));
            s.token.comment = booked;
          }
          start_token();
          state = 1;
          cmd = enter(state);
          continue;
        }
        s.token.code = arg;
        s.token.string_id = intern_text();
        break;
      case 7:
      case 8:
        if (command == 7) kdlafirst_char(); else kdlanext_char();
        state = arg;
        cmd = enter(state);
        continue;
      case 9:
        cmd = run_entry(arg, &entry_code);
        continue;
      default:
        // 10 to 15: the token as a scanner action built it.
        if (s.token.code <= 0 || s.token.code > s.tables.terminal_count)
          kdtrap("kdscanner", "scan_it (a token ends without a terminal code)");
        break;
    }
    // Token end.  The End Of File of an included file goes back to the
    // source that included it, and the scan goes on there.
    if (s.token.code == s.tables.terminal_count && s.include_depth > 0 && s.include_count > 0) {
      end_include();
      start_token();
      state = 1;
      cmd = enter(state);
      continue;
    }
    if (command == 5 || command == 6) {
      s.text[s.text_length] = '\0';
      if (s.call_scanner_action && s.tables.scanner_action) s.tables.scanner_action(KD_ACTION, entry_code);
    }
    s.last_token_line = s.token.source_index.line;
    kdtkn_append(s.token);
    return true;
  }
}

}  // namespace

bool kdscan_is_line_lead(int line) { return kdsvar.last_token_line < line; }

bool kdscan_it() {
  kdsvar_record& s = kdsvar;
  s.token.comment = nullptr;
  start_token();
  int state = 1;
  unsigned cmd = enter(state);
  if (in_lookahead || !reads_plain_stream()) return scan_token(state, cmd, false);
  cmd = plain_steps(state, cmd);
  // The common end: a terminal that takes no keyword check and no scanner
  // action, and is no End Of File.
  const int arg = static_cast<int>(cmd & 0x3ff);
  if ((cmd >> 12) != 4 || arg == 0 || arg == s.tables.terminal_count) return scan_token(state, cmd, true);
  s.token.code = arg;
  s.token.string_id = intern_text();
  s.last_token_line = s.token.source_index.line;
  kdtkn_append(s.token);
  return true;
}

namespace {
constexpr size_t kFirstTextCapacity = 120;
}

void kdscan_release_text() {
  kdsvar_record& s = kdsvar;
  // An include under way gives its saved text back into the buffer.
  if (s.text == nullptr || s.text_capacity <= kFirstTextCapacity || s.include_count > 0) return;
  kdrun_free(s.text);
  s.text = static_cast<char*>(kdrun_malloc(kFirstTextCapacity));
  s.text_capacity = kFirstTextCapacity;
  s.text_length = 0;
}

bool kdscanner(int code, language_tables* record) {
  kdsvar_record& s = kdsvar;
  switch (code) {
    case KD_INIT:
      kdcheck_magic_number(record->magic, KD_TABLES_MAGIC, "SCANNER");
      s.record = record;
      s.tables = record->scanner_tables;
      s.text_capacity = kFirstTextCapacity;
      s.text = static_cast<char*>(kdrun_malloc(s.text_capacity));
      s.text_refused = 0;
      s.skips_sentence = false;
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
      drop_includes();
      s.include_depth = 0;
      if (s.counters) memset(s.counters, 0, counters_bytes());
      s.last_token_line = 0;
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
      drop_includes();
      if (s.include_stack) kdrun_free(s.include_stack);
      s.include_stack = nullptr;
      s.include_size = 0;
      for (int k = 0; k < s.include_name_count; k++) kdrun_free(s.include_names[k]);
      if (s.include_names) kdrun_free(s.include_names);
      s.include_names = nullptr;
      s.include_name_count = s.include_name_size = 0;
      if (s.tables.scanner_recovery) s.tables.scanner_recovery(KD_CLOSE, 0, nullptr);
      if (!s.tables.flags.no_comment_store) kdcomment_mngr(KD_CLOSE, 0);
      return true;
    default:
      fputs("The function \"kdscanner\" is out of date with respect to its specification.\n",
            kdstderr ? kdstderr : stderr);
      kdexit(KD_EXIT_OUT_OF_DATE);
  }
}

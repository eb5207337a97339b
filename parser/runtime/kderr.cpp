// Message manager, internal-error trap and exit.
//
// Texts are formatted once into a stack buffer (or a guarded block for long
// texts), then written to the scratch file and to the message stream.  A
// message (its echo, header and text) is gathered in one output buffer and
// written at its end, so that it costs one write on an unbuffered stream and
// still comes out before whatever the run prints next.  No
// object with a destructor lives here: a message may be cut short by a long
// jump out of the sentence, and whatever it allocated is then freed by the
// memory signatures.
#include "kderr.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "kdc_to_str.h"
#include "kdmem.h"
#include "kdstream.h"
#include "kdutil.h"

// The run-time's streams: null until the driver sets them at start-up.
FILE* kdstdout = nullptr;
FILE* kdstderr = nullptr;
FILE* kdtty = nullptr;
bool kdverbosep = false;

kderrmngr_record kderrmngr = {};

namespace {

bool no_echo(source_coord) { return false; }

FILE* msg_stream() { return kdstderr ? kdstderr : stderr; }

// The message being printed; a text longer than what is left is written
// out after what the buffer holds.
struct {
  char text[8192];
  size_t length;
} pending;

void out_flush() {
  if (pending.length) fwrite(pending.text, 1, pending.length, msg_stream());
  pending.length = 0;
}

void out_put(const char* text, size_t length) {
  if (length > sizeof pending.text - pending.length) {
    out_flush();
    if (length > sizeof pending.text) {
      fwrite(text, 1, length, msg_stream());
      return;
    }
  }
  memcpy(pending.text + pending.length, text, length);
  pending.length += length;
}

void out_puts(const char* text) { out_put(text, strlen(text)); }

// The digits of v, as "%lu" prints them.
void out_unsigned(unsigned long v) {
  char digits[24];
  const char* first = kdulong_digits(v, digits);
  out_put(first, static_cast<size_t>(digits + sizeof digits - first));
}

void out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out_printf(const char* format, ...) {
  char local[512];
  va_list ap;
  va_start(ap, format);
  int length = vsnprintf(local, sizeof local, format, ap);
  va_end(ap);
  if (length < 0) return;
  if (static_cast<size_t>(length) < sizeof local) {
    out_put(local, static_cast<size_t>(length));
    return;
  }
  out_flush();
  va_start(ap, format);
  vfprintf(msg_stream(), format, ap);
  va_end(ap);
}

// The located messages printed since the sentence began, and those that
// went beyond kShownPerSentence and were only counted.  The name of the
// file of the last suppressed one is copied: the caller's may not outlive
// the sentence.
constexpr long kShownPerSentence = 100;
long shown_count = 0;
long suppressed_count = 0;
char suppressed_name[256];

void report_suppressed() {
  if (suppressed_count > 0) {
    out_printf("%s: %ld more message%s about this sentence %s not shown.\n", suppressed_name, suppressed_count,
               suppressed_count == 1 ? "" : "s", suppressed_count == 1 ? "is" : "are");
    out_flush();
  }
  shown_count = suppressed_count = 0;
}

char bell() { return kdverbosep ? 7 : ' '; }

// A severity outside 0..2 would index past the counts; it counts as an error.
int checked_severity(int severity) { return severity < 0 || severity > 2 ? 2 : severity; }

// The formatted text of one message: in `local` when it fits, else in a
// guarded block that release() frees.
struct message_text {
  char local[512];
  char* text;
  bool allocated;
};

void format_into(message_text* m, const char* format, va_list ap) {
  va_list again;
  va_copy(again, ap);
  int length = vsnprintf(m->local, sizeof m->local, format, ap);
  m->text = m->local;
  m->allocated = false;
  if (length < 0) {
    m->local[0] = '\0';
  } else if (static_cast<size_t>(length) >= sizeof m->local) {
    m->text = static_cast<char*>(kdcont_malloc(static_cast<size_t>(length) + 1));
    m->allocated = true;
    vsnprintf(m->text, static_cast<size_t>(length) + 1, format, again);
  }
  va_end(again);
}

void release(message_text* m) {
  if (m->allocated) kdcont_free(m->text);
}

// The title's severity byte leads the formatted text of kdput_error, kdtmsg
// and kdhmsg; it is never printed nor kept.
const char* without_severity_byte(const char* text, int severity) {
  return severity != 0 && static_cast<unsigned char>(text[0]) == severity ? text + 1 : text;
}

int title_severity(const char* title) { return title ? static_cast<unsigned char>(title[0]) : 0; }

// File names of kept messages, numbered from 2 in order of first appearance
// (0: null, 1: empty).  The table lives for the whole run, so it is grown
// with signature logging off: an abandoned sentence must not free it.
// Lookup is linear in the number of distinct names (a handful of files).
char** names = nullptr;
int names_count = 0;
int names_capacity = 0;

int name_id(const char* name) {
  if (name == nullptr) return 0;
  if (name[0] == '\0') return 1;
  for (int i = 0; i < names_count; i++)
    if (strcmp(names[i], name) == 0) return i + 2;
  bool mode = mem_signature_mode;
  mem_signature_mode = false;
  if (names_count == names_capacity) {
    names_capacity = names_capacity ? 2 * names_capacity : 8;
    names = static_cast<char**>(kdcont_realloc(names, sizeof(char*) * static_cast<size_t>(names_capacity)));
  }
  size_t length = strlen(name) + 1;
  names[names_count] = static_cast<char*>(kdcont_malloc(length));
  memcpy(names[names_count], name, length);
  mem_signature_mode = mode;
  return ++names_count + 1;
}

// The kept array and its size may be freed with an abandoned sentence's
// memory; they are registered together so that they are zeroed together.
void register_kept_for_reset() {
  if (!mem_signature_mode) return;
  kdpush_in_tobereset_signature(&kderrmngr.kept, sizeof kderrmngr.kept);
  kdpush_in_tobereset_signature(&kderrmngr.kept_capacity, sizeof kderrmngr.kept_capacity);
  kdpush_in_tobereset_signature(&kderrmngr.kept_count, sizeof kderrmngr.kept_count);
}

// The scratch file is written through a buffer of its own, at offsets the
// manager keeps: `scratch_at` is where the stream writes next, `message_end`
// where the message being written has reached (its echo, if any, written
// from the scratch position).  A message is written over whatever an earlier
// one left from its start on (a message cut short by a long jump, a failed
// echo, the messages of former sentences): the records give the extent of
// each, so nothing is truncated, and the stream is positioned only when it
// is not where the message goes, so that a message costs no system call
// (the buffer is written out when full).  Once no record refers to the file
// any more (the readers drop them with every sentence) and it holds more
// than kScratchReuse bytes, the messages start again from its beginning, so
// the file stays bounded over a long run.
constexpr long kScratchReuse = 1 << 20;
char scratch_buffer[1 << 16];
long scratch_at = 0;
long message_end = 0;

void scratch_begin_message() {
  if (kderrmngr.kept_count == 0 && kderrmngr.scratch_pos >= kScratchReuse) kderrmngr.scratch_pos = 0;
  message_end = kderrmngr.scratch_pos;
}

bool scratch_put(const char* text, size_t length) {
  FILE* scratch = kderrmngr.scratch_file;
  if (scratch_at != message_end) {
    if (fseek(scratch, message_end, SEEK_SET) != 0) return false;
    scratch_at = message_end;
  }
  size_t written = fwrite(text, 1, length, scratch);
  scratch_at += static_cast<long>(written);
  message_end = scratch_at;
  if (written == length) return true;
  // Where a failed write left the stream is not known: the next write
  // positions it again.
  clearerr(scratch);
  scratch_at = -1;
  return false;
}

// Writes the text and a newline after what the scratch file already holds
// for this message (its echo, if any) and records the message.
void keep(const char* file_name, unsigned long line, unsigned long column, int severity,
          const char* text) {
  FILE* scratch = kderrmngr.scratch_file;
  if (scratch == nullptr) return;
  scratch_put(text, strlen(text));
  scratch_put("\n", 1);
  long end = message_end;
  if (kderrmngr.kept_count >= kderrmngr.kept_capacity) {
    register_kept_for_reset();
    kderrmngr.kept_capacity = kderrmngr.kept_capacity ? 2 * kderrmngr.kept_capacity : 2;
    kderrmngr.kept = static_cast<kderr_kept*>(kdcont_realloc(
        kderrmngr.kept, sizeof(kderr_kept) * static_cast<size_t>(kderrmngr.kept_capacity)));
  }
  kderrmngr.kept[kderrmngr.kept_count++] = {name_id(file_name), line,  column,
                                            kderrmngr.scratch_pos,  end, severity};
  kderrmngr.scratch_pos = end;
}

// The name a message shows for its file: the name itself, the empty one of
// standard input included (its messages begin ", line ..."), and the two
// quote characters when there is no name at all.
const char* shown_name(const char* file_name) { return file_name != nullptr ? file_name : "\"\""; }

void print_header(source_coord where) {
  const char* name = where.file_name ? where.file_name : "";
  switch (kderrmngr.layout_mode) {
    case 0:
      // "%s, line %lu: column %lu: ", put together without printf: every
      // message has it.
      out_puts(shown_name(where.file_name));
      out_put(", line ", 7);
      out_unsigned(where.line);
      out_put(": column ", 9);
      out_unsigned(where.column);
      out_put(": ", 2);
      break;
    case 1:
      if (name[0] == '\0') {
        out_printf("[%lu] ", where.line);
      } else {
        // The extension is left out of the print; the caller's text is not
        // touched (it may be read-only).
        const char* dot = strrchr(name, '.');
        int length = static_cast<int>(dot ? dot - name : static_cast<long>(strlen(name)));
        out_printf("[%.*s:%lu] ", length, name, where.line);
      }
      break;
    default:
      break;
  }
}

void located_message(source_coord where, int severity, const char* text) {
  const kderr_place_bound& cut = kderr_drop_from;
  if (cut.is_set && (where.line > cut.line || (where.line == cut.line && where.column >= cut.column))) return;
  severity = checked_severity(severity);
  kderrmngr.nbmess[severity]++;
  if (severity != 0 && shown_count >= kShownPerSentence) {
    suppressed_count++;
    snprintf(suppressed_name, sizeof suppressed_name, "%s", shown_name(where.file_name));
    return;
  }
  pending.length = 0;
  scratch_begin_message();
  if (severity == 0 || kderr_echo_source_line(where)) {
    keep(where.file_name, where.line, where.column, severity, text);
    if (severity == 0) return;
  }
  shown_count++;
  print_header(where);
  out_puts(text);
  out_put("\n", 1);
  out_flush();
}

void whole_file_message(const char* file_name, unsigned long line, const char* format, va_list ap) {
  va_list peek;
  va_copy(peek, ap);
  int severity = checked_severity(title_severity(va_arg(peek, const char*)));
  va_end(peek);
  message_text m;
  format_into(&m, format, ap);
  const char* text = without_severity_byte(m.text, severity);
  kderrmngr.nbmess[severity]++;
  scratch_begin_message();
  keep(file_name, line, 0, severity, text);
  if (severity != 0) {
    pending.length = 0;
    out_printf("%s: ", shown_name(file_name));
    out_puts(text);
    out_put("\n", 1);
    out_flush();
  }
  release(&m);
}

const kderr_kept* sorted_kept = nullptr;

bool kept_less(int a, int b) {
  const kderr_kept& x = sorted_kept[a];
  const kderr_kept& y = sorted_kept[b];
  if (x.file_id != y.file_id) return x.file_id < y.file_id;
  if (x.line != y.line) return x.line < y.line;
  if (x.column != y.column) return x.column < y.column;
  return x.start < y.start;
}

}  // namespace

bool (*kderr_echo_source_line)(source_coord) = no_echo;
kderr_place_bound kderr_drop_from = {false, 0, 0};

void kderr_out(const char* text, size_t length) { out_put(text, length); }

bool kderr_is_shown(int severity) {
  severity = checked_severity(severity);
  return severity == 0 ? kderrmngr.scratch_file != nullptr : shown_count < kShownPerSentence;
}

void kderr_count_unshown(const char* file_name, int severity, long count) {
  severity = checked_severity(severity);
  if (count <= 0 || severity == 0) return;
  kderrmngr.nbmess[severity] += static_cast<int>(count);
  suppressed_count += count;
  snprintf(suppressed_name, sizeof suppressed_name, "%s", shown_name(file_name));
}

bool kderr_scratch_echo(const char* text, size_t length) {
  if (kderrmngr.scratch_file == nullptr) return false;
  message_end = kderrmngr.scratch_pos;
  return scratch_put(text, length);
}

const char* kderr_quoted(const char* token, size_t length, kderr_quote* room) {
  if (token == nullptr) return token;
  auto is_control = [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; };
  const bool whole = length <= static_cast<size_t>(kderr_whole_line);
  const size_t shown = whole ? length : static_cast<size_t>(kderr_window);
  size_t k = 0;
  while (k < shown && !is_control(token[k])) k++;
  if (whole && k == shown) return token;
  char* out = room->text;
  memcpy(out, token, k);
  out += k;
  for (; k < shown; k++) {
    if (is_control(token[k])) {
      const char* form = kdc_form(token[k]);
      size_t n = strlen(form);
      memcpy(out, form, n);
      out += n;
    } else {
      *out++ = token[k];
    }
  }
  if (!whole) {
    memcpy(out, "...", 3);
    out += 3;
  }
  *out = '\0';
  return room->text;
}

const char* kderr_quoted(const char* token, kderr_quote* room) {
  // Only the first bytes are looked at: a long token costs no more than a
  // short one.
  return token == nullptr ? nullptr : kderr_quoted(token, strnlen(token, kderr_whole_line + 1), room);
}

void kderr_mngr(int code, int arg) {
  switch (code) {
    case KD_OPEN:
      kderrmngr.scratch_file = tmpfile();
      if (kderrmngr.scratch_file) setvbuf(kderrmngr.scratch_file, scratch_buffer, _IOFBF, sizeof scratch_buffer);
      kderrmngr.scratch_pos = kderrmngr.scratch_file ? ftell(kderrmngr.scratch_file) : 0;
      scratch_at = message_end = kderrmngr.scratch_pos;
      kderrmngr.layout_mode = 0;
      break;
    case KD_BEGIN:
      // The next message is written from the start (see scratch_put).
      kderrmngr.scratch_pos = 0;
      kderrmngr.kept_count = 0;
      kderrmngr.layout_mode = 0;
      break;
    case KD_FINAL:
      report_suppressed();
      if (kderrmngr.scratch_file) fclose(kderrmngr.scratch_file);
      kderrmngr.scratch_file = nullptr;
      if (kderrmngr.kept) kdcont_free(kderrmngr.kept);
      kderrmngr.kept = nullptr;
      kderrmngr.kept_count = kderrmngr.kept_capacity = 0;
      break;
    case KD_ERR_LAYOUT:
      kderrmngr.layout_mode = arg;
      break;
    case KD_ERR_ZERO_COUNTS:
      report_suppressed();
      kderrmngr.nbmess[0] = kderrmngr.nbmess[1] = kderrmngr.nbmess[2] = 0;
      break;
    case KD_ERR_SENTENCE_READ:
      report_suppressed();
      break;
    default:
      break;
  }
}

void kderror(source_coord where, int severity, const char* format, ...) {
  message_text m;
  va_list ap;
  va_start(ap, format);
  format_into(&m, format, ap);
  va_end(ap);
  located_message(where, severity, m.text);
  release(&m);
}

void kderror_text(source_coord where, int severity, const char* text) { located_message(where, severity, text); }

void kdput_error(const char* file_name, unsigned long line, unsigned long column,
                 const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list peek;
  va_copy(peek, ap);
  int severity = checked_severity(title_severity(va_arg(peek, const char*)));
  va_end(peek);
  message_text m;
  format_into(&m, format, ap);
  va_end(ap);
  located_message({file_name, line, column}, severity, without_severity_byte(m.text, severity));
  release(&m);
}

void kdtmsg(const char* file_name, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  whole_file_message(file_name, static_cast<unsigned long>(-1), format, ap);
  va_end(ap);
}

void kdhmsg(const char* file_name, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  whole_file_message(file_name, 0, format, ap);
  va_end(ap);
}

void kderrsort() {
  register_kept_for_reset();
  int n = kderrmngr.kept_count;
  if (n == 0) {
    if (kderrmngr.kept) kdcont_free(kderrmngr.kept);
    kderrmngr.kept = nullptr;
    kderrmngr.kept_capacity = 0;
    return;
  }
  kderr_kept* kept = kderrmngr.kept;
  int* order = static_cast<int*>(kdcont_malloc(sizeof(int) * static_cast<size_t>(n)));
  for (int i = 0; i < n; i++) order[i] = i;
  sorted_kept = kept;
  sort_by_tree(order, 0, n - 1, kept_less);
  sorted_kept = nullptr;
  // Place record order[k] at k by following the permutation's cycles; a
  // slot is marked done by setting its entry to -1.
  for (int start = 0; start < n; start++) {
    if (order[start] < 0) continue;
    kderr_kept first = kept[start];
    int to = start;
    for (;;) {
      int from = order[to];
      order[to] = -1;
      if (from == start) {
        kept[to] = first;
        break;
      }
      kept[to] = kept[from];
      to = from;
    }
  }
  kdcont_free(order);
  kderrmngr.kept = static_cast<kderr_kept*>(kdcont_realloc(kept, sizeof(kderr_kept) * static_cast<size_t>(n)));
  kderrmngr.kept_capacity = n;
}

void kderr_drop_kept() {
  kderrmngr.kept_count = 0;
  kderrmngr.kept_capacity = 0;
}

void kdperror(const char* text) {
  const char* description = strerror(errno);
  fprintf(msg_stream(), "%s: %s.\n", text, description);
}

void kdtrap(const char* name, const char* activity) {
  fprintf(msg_stream(), "\nInternal system ERROR in \"%s\" during \"%s\".%c\n", name, activity, bell());
  // The abandoned sentence failed: it counts as an error, so that the run
  // does not end as a success.
  kderrmngr.nbmess[2]++;
  if (kdtrap_recovery && mem_signature_mode) kdtrap_recovery(name, activity);
  kdexit(KD_EXIT_FATAL);
}

void kdexit(int status) {
  // The end of the run is one critical zone: a time-out due meanwhile (the
  // run may end inside a sentence, or inside a time-out's own handler)
  // must not jump out of the closing of the outputs or out of exit()
  // back into the sentence loop.
  kdcritical_zone_enter();
  // Output that could not be written makes a run that would end as a
  // success, or with warnings only, end with an error.
  if (kdstream_finish_outputs() && (status == KD_EXIT_OK || status == KD_EXIT_WARNING)) status = KD_EXIT_ERROR;
  fflush(nullptr);
  exit(status);
}

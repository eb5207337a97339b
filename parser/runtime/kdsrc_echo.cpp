// The echo of a source line under a caret, for located messages.
//
// The message manager calls it (through kderr_echo_source_line) before it
// prints a warning or an error: the line is reread from its file, or from the
// source manager's current stream, and with a caret line under the column
// written into the scratch file (kderr_scratch_echo) and handed to the
// message manager, which prints it in one write with the message that
// follows.
//
//   Error in "a\tb", column 3 ("b"):         <newline>
//       a<tab>b                              the line, tabs kept
//       <8 blanks>|<backspace>^              caret at display position 8
//
// Display widths: a tab advances to the next multiple of 8; the double quote
// and the backslash count 1 and are copied as they are; any other byte is
// written in its printable form (kdc_to_str) and counts that form's length.
//
// Long lines: a line of more than kWholeLine bytes is echoed as a window of
// kWindow bytes around the column, with "..." where the line is cut (the
// caret counts the leading "..."), so that the echo of a message is bounded
// whatever the length of its line.
//
// Line index: the offsets of the line starts of the last few sources are
// kept (kIndexedSources), keyed by the file's device and inode and checked
// against its size and modification time; every new input (kdsrc_mngr(-4))
// starts them afresh.  Reaching a line reads the source
// only from the last indexed line on, so the messages of a whole run read
// each source about once in all; an echo then reads its window only.
// The readers tell the first line a sentence's messages can name
// (kdsrc_echo_sentence_begins): the starts of the lines before it are
// dropped, so that the index holds the lines of one sentence and its
// memory does not grow with the input.  A line before those kept (which no
// reader asks for) is found by indexing its source again from the start.
//
// Kept between messages: the source (the file opened by name stays open),
// whether it can be echoed at all, the bytes of the line last echoed, so
// that the messages of a sentence, which mostly name one line, read it
// once, and the echo last built, which the next messages of the same place
// show again.  The source is checked
// by its status at each echo, or, once the readers tell the sentences
// apart (kdsrc_echo_sentence_begins), at a sentence's first echo only: the
// messages of a sentence, often some tens, then cost no system call but
// the read of a line not kept.
// Costs: O(window) per echo, plus O(bytes newly indexed) amortised over the
// run; 8 bytes per indexed line of the current sentence.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "kdc_to_str.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdsrc.h"

namespace {

constexpr long kWholeLine = kderr_whole_line;  // longer lines are echoed as a window
constexpr long kWindow = kderr_window;         // bytes of a window, the column in its middle
constexpr int kIndexedSources = 4;
constexpr size_t kChunk = 65536;  // bytes read at a time while indexing

// The line starts of one source: start[k] is the offset of line base + k +
// 1; the starts of lines base + 1 to base + count are held (those before
// were dropped).  `complete` when the end of the file was reached (the last
// start is then the file's length, or the start of a last line without its
// newline).
struct line_index {
  bool used;
  dev_t device;
  ino_t inode;
  off_t size;
  struct timespec modified;
  long* start;
  long base;
  long count;
  long capacity;
  long scanned;  // bytes read so far
  bool complete;
  unsigned long last_use;
  unsigned long serial;  // grows each time the slot starts afresh
};

line_index indexes[kIndexedSources];
unsigned long use_clock = 0;
char chunk[kChunk];

// The first line later messages can name in the source of `floor_name`
// (0: any line).
const char* floor_name = nullptr;
unsigned long floor_line = 0;

// Drops the starts of the lines before line `floor` (0: none), the last
// start held always kept: indexing goes on from it.
void drop_before(line_index& x, unsigned long floor) {
  long drop = static_cast<long>(floor) - 1 - x.base;
  if (drop > x.count - 1) drop = x.count - 1;
  if (drop <= 0) return;
  memmove(x.start, x.start + drop, sizeof(long) * static_cast<size_t>(x.count - drop));
  x.count -= drop;
  x.base += drop;
}

void add_start(line_index& x, long offset, unsigned long floor) {
  if (x.count == x.capacity) drop_before(x, floor);
  if (x.count == x.capacity) {
    x.capacity = x.capacity ? 2 * x.capacity : 1024;
    x.start = static_cast<long*>(kdrun_realloc(x.start, sizeof(long) * static_cast<size_t>(x.capacity)));
  }
  x.start[x.count++] = offset;
}

// Starts the index of a slot afresh, from the source's first line; the room
// a long sentence made is given back.
void restart(line_index& x) {
  if (x.capacity > 1024) {
    kdrun_free(x.start);
    x.start = nullptr;
    x.capacity = 0;
  }
  x.base = 0;
  x.count = 0;
  x.scanned = 0;
  x.complete = false;
  x.serial++;
  add_start(x, 0, 0);
}

// The index of the file open on fd, started afresh when the file is new or
// has changed since it was indexed.
line_index* index_of(const struct stat& st) {
  line_index* slot = nullptr;
  for (line_index& x : indexes)
    if (x.used && x.device == st.st_dev && x.inode == st.st_ino) slot = &x;
  if (slot && (slot->size != st.st_size || slot->modified.tv_sec != st.st_mtim.tv_sec ||
               slot->modified.tv_nsec != st.st_mtim.tv_nsec))
    slot->used = false;
  if (!slot || !slot->used) {
    if (!slot) {
      slot = &indexes[0];
      for (line_index& x : indexes)
        if (!x.used || x.last_use < slot->last_use) slot = &x;
    }
    slot->used = true;
    slot->device = st.st_dev;
    slot->inode = st.st_ino;
    slot->size = st.st_size;
    slot->modified = st.st_mtim;
    restart(*slot);
  }
  slot->last_use = ++use_clock;
  return slot;
}

// Indexes the source until line `line` + 1 starts or the file ends, the
// lines before `floor` dropped as room is needed; false when the source
// cannot be read.
// Indexing stops at the line asked for, in the middle of a chunk read: the
// chunk is kept for the next lines asked, from the same slot while it keeps
// its serial.
const line_index* chunk_slot = nullptr;
unsigned long chunk_serial = 0;
long chunk_offset = 0, chunk_length = 0;

bool index_through(int fd, line_index& x, unsigned long line, unsigned long floor) {
  if (line <= static_cast<unsigned long>(x.base)) restart(x);
  if (floor > line) floor = line;
  while (!x.complete && static_cast<unsigned long>(x.base + x.count) <= line) {
    const bool kept = chunk_slot == &x && chunk_serial == x.serial && chunk_offset <= x.scanned &&
                      x.scanned < chunk_offset + chunk_length;
    if (!kept) {
      chunk_slot = nullptr;
      ssize_t got = pread(fd, chunk, kChunk, x.scanned);
      if (got < 0) return false;
      if (got == 0) {
        x.complete = true;
        if (x.start[x.count - 1] != x.scanned) add_start(x, x.scanned, floor);
        break;
      }
      chunk_slot = &x;
      chunk_serial = x.serial;
      chunk_offset = x.scanned;
      chunk_length = got;
    }
    const char* from = chunk + (x.scanned - chunk_offset);
    const char* const end = chunk + chunk_length;
    while (from < end && static_cast<unsigned long>(x.base + x.count) <= line) {
      const char* nl = static_cast<const char*>(memchr(from, '\n', static_cast<size_t>(end - from)));
      if (!nl) {
        from = end;
        break;
      }
      from = nl + 1;
      add_start(x, chunk_offset + (from - chunk), floor);
    }
    x.scanned = chunk_offset + (from - chunk);
  }
  return true;
}

// The echo text being built: the line (or its window), a newline, the caret
// line.  Its size is bounded: at most kWholeLine source bytes of at most 4
// display bytes each, and a caret line as long.
struct echo_text {
  char text[16 * kWholeLine + 64];
  size_t length;
  void put(const char* s, size_t n) {
    if (n > sizeof text - length) n = sizeof text - length;
    memcpy(text + length, s, n);
    length += n;
  }
  void put(char c) {
    if (length < sizeof text) text[length++] = c;
  }
};

echo_text built;

// Builds the echo of bytes [from, to) of the line, the caret under the
// 1-based column `column` of the line; `cut_before` / `cut_after` add "..."
// where the window cuts the line.
void build(const char* bytes, long from, long to, unsigned long column, bool cut_before, bool cut_after,
           int mode) {
  echo_text& e = built;
  e.length = 0;
  unsigned long width = 0, caret = 0;
  bool caret_set = false;
  if (cut_before) {
    e.put("...", 3);
    width = 3;
  }
  for (long k = from; k < to; k++) {
    int c = static_cast<unsigned char>(bytes[k - from]);
    if (static_cast<unsigned long>(k) + 1 == column) {
      caret = width;
      caret_set = true;
    }
    if (c == '\t') {
      e.put('\t');
      width = (width / 8 + 1) * 8;
    } else if (c == '"' || c == '\\') {
      e.put(static_cast<char>(c));
      width++;
    } else {
      const char* form = kdc_to_str[c + 128];
      size_t n = form[1] == '\0' ? 1 : strlen(form);  // most bytes are their own form
      if (n == 1)
        e.put(form[0]);
      else
        e.put(form, n);
      width += n;
    }
  }
  if (cut_after) {
    e.put("...", 3);
    width += 3;
  }
  if (!caret_set) caret = width + 1;
  e.put('\n');
  for (; caret > 8; caret -= 8) e.put('\t');
  for (; caret > 0; caret--) e.put(' ');
  if (mode == 0)
    e.put("|\b^\n", 4);
  else if (mode == 1)
    e.put("^\n", 2);
}

// The source an echo reads, kept open from one message to the next: the
// file opened by its name (the name copied), or the source manager's stream
// (not owned).  `usable` is learnt at the first echo: a terminal or a source
// that cannot be positioned is never echoed.  The file of a kept name is
// checked at each echo (its status by name): when the name now stands for
// another file, that file is opened instead.
// Within a sentence the status found at its first echo stands for the
// sentence (`checked` is the sentence it was found in, 0 for none).
struct kept_source {
  char* name;
  int fd;
  bool own;
  FILE* stream;
  dev_t device;
  ino_t inode;
  int usable;  // -1 not known yet, 0 no, 1 yes
  unsigned long checked;
  struct stat status;
};

kept_source source = {nullptr, -1, false, nullptr, 0, 0, -1, 0, {}};
unsigned long sentence_serial = 0;  // 0 until the readers number the sentences of an input

void forget_source() {
  if (source.own && source.fd >= 0) close(source.fd);
  if (source.name) kdrun_free(source.name);
  source = {nullptr, -1, false, nullptr, 0, 0, -1, 0, {}};
}

// The kept source is the one `where` names, with its status found earlier
// in this sentence.
bool checked_in_this_sentence(source_coord where) {
  if (sentence_serial == 0 || source.checked != sentence_serial) return false;
  if (source.own) return where.file_name && strcmp(source.name, where.file_name) == 0;
  return source.stream != nullptr && where.file_name == kdsrcmngr.source_name && source.stream == kdsrcmngr.infile;
}

// The bytes of the line last read for an echo, kept for the next messages
// about the same line (those of a sentence mostly name one line): the
// window [from, to) of line `line` of index slot `slot` while that slot
// keeps its serial.  The whole line is kept when it is not cut.
// `built` then holds the echo of that window for column `built_column` in
// mode `built_mode` when `has_built`: the messages of a range repeat one
// place, whose echo is built once.
struct kept_line {
  const line_index* slot;
  unsigned long serial;
  unsigned long line;
  long from, to, length;
  bool has_built;
  unsigned long built_column;
  int built_mode;
  char bytes[kWholeLine + 1];
};

kept_line last_line = {nullptr, 0, 0, 0, 0, 0, false, 0, 0, {}};

// The descriptor of the source of `where` with its current status in *st,
// kept or opened; -1 when there is none.
int source_fd_checked(source_coord where, struct stat* st) {
  // Only a regular file is opened by its name: opening a FIFO whose writer
  // has gone would wait for ever, and no other kind can be reread.
  if (where.file_name && *where.file_name) {
    if (stat(where.file_name, st) == 0 && S_ISREG(st->st_mode)) {
      if (source.own && strcmp(source.name, where.file_name) == 0 && source.device == st->st_dev &&
          source.inode == st->st_ino)
        return source.fd;
      int fd = open(where.file_name, O_RDONLY);
      if (fd >= 0) {
        forget_source();
        size_t length = strlen(where.file_name) + 1;
        source.name = static_cast<char*>(kdrun_malloc(length));
        memcpy(source.name, where.file_name, length);
        source.fd = fd;
        source.own = true;
        if (fstat(fd, st) != 0) {
          forget_source();
          return -1;
        }
        source.device = st->st_dev;
        source.inode = st->st_ino;
        return fd;
      }
    }
  }
  if (where.file_name == kdsrcmngr.source_name && kdsrcmngr.infile) {
    if (source.own || source.stream != kdsrcmngr.infile) {
      forget_source();
      source.stream = kdsrcmngr.infile;
      source.fd = fileno(kdsrcmngr.infile);
    }
    if (fstat(source.fd, st) != 0) return -1;
    return source.fd;
  }
  return -1;
}

int source_fd(source_coord where, struct stat* st) {
  if (checked_in_this_sentence(where)) {
    *st = source.status;
    return source.fd;
  }
  int fd = source_fd_checked(where, st);
  if (fd >= 0) {
    source.checked = sentence_serial;
    source.status = *st;
  }
  return fd;
}

// Builds the echo of line `line` of the source open on fd, whose status is
// st; false when the source cannot be positioned or is shorter than the
// line.
// `floor` is the first line later messages can name (0: any).
bool build_echo(int fd, const struct stat& st, unsigned long line, unsigned long column, int mode,
                unsigned long floor) {
  if (line == 0) return false;
  if (source.usable < 0) source.usable = !isatty(fd) && lseek(fd, 0, SEEK_CUR) >= 0;
  if (!source.usable) return false;
  line_index& x = *index_of(st);
  if (!index_through(fd, x, line, floor)) return false;
  if (line >= static_cast<unsigned long>(x.base + x.count)) return false;  // no such line
  long start = x.start[line - 1 - x.base];
  long end = x.start[line - x.base];  // after its newline, or the end of the file
  if (floor > line) floor = line;
  drop_before(x, floor);
  if (end == start) return false;
  kept_line& k = last_line;
  bool kept = k.slot == &x && k.serial == x.serial && k.line == line;
  if (!kept) {
    k.slot = nullptr;
    k.has_built = false;
    k.length = end - start;
    if (k.length <= kWholeLine + 1) {
      // The whole line with its newline, in one read.
      if (pread(fd, k.bytes, static_cast<size_t>(k.length), start) != k.length) return false;
      if (k.bytes[k.length - 1] == '\n') k.length--;
      k.from = 0;
      k.to = k.length;
    } else {
      char last;
      if (pread(fd, &last, 1, end - 1) == 1 && last == '\n') k.length--;
      k.from = k.to = -1;  // no window read yet
    }
  }
  long length = k.length;
  long from = 0, to = length;
  if (length > kWholeLine) {
    // The window keeps the column in its middle; a column past the line's
    // end (or 0) shows the line's end.
    long at = column == 0 || column > static_cast<unsigned long>(length) ? length : static_cast<long>(column) - 1;
    from = at - kWindow / 2;
    if (from + kWindow > length) from = length - kWindow;
    if (from < 0) from = 0;
    to = from + kWindow < length ? from + kWindow : length;
    if (from != k.from || to != k.to) {
      k.slot = nullptr;
      k.has_built = false;
      long n = to - from;
      if (n > 0 && pread(fd, k.bytes, static_cast<size_t>(n), start + from) != n) return false;
      k.from = from;
      k.to = to;
    }
  }
  k.slot = &x;
  k.serial = x.serial;
  k.line = line;
  if (k.has_built && k.built_column == column && k.built_mode == mode) return true;
  build(k.bytes + (from - k.from), from, to, column, from > 0, to < length, mode);
  k.has_built = true;
  k.built_column = column;
  k.built_mode = mode;
  return true;
}

bool echo(source_coord where) {
  kderrmngr_record& m = kderrmngr;
  if (!m.scratch_file) return false;
  kdcritical_zone_enter();
  struct stat st;
  int fd = source_fd(where, &st);
  // The echo goes into the scratch file where the message begins, then out
  // with the message.
  const bool has_floor = floor_name && where.file_name &&
                         (where.file_name == floor_name || strcmp(where.file_name, floor_name) == 0);
  bool ok = fd >= 0 && build_echo(fd, st, where.line, where.column, m.layout_mode, has_floor ? floor_line : 0) &&
            kderr_scratch_echo(built.text, built.length);
  if (ok) {
    kderr_out("\n", 1);
    kderr_out(built.text, built.length);
  }
  kdcritical_zone_leave();
  return ok;
}

}  // namespace

bool kdsrc_echo_line(source_coord where) { return echo(where); }

void kdsrc_echo_forget() {
  for (line_index& x : indexes) x.used = false;
  chunk_slot = nullptr;
  forget_source();
  last_line.slot = nullptr;
  last_line.has_built = false;
  sentence_serial = 0;
  floor_name = nullptr;
  floor_line = 0;
}

void kdsrc_echo_sentence_begins(const char* source_name, unsigned long first_line) {
  sentence_serial++;
  floor_name = source_name;
  floor_line = source_name ? first_line : 0;
}

long kdsrc_echo_held_line_starts() {
  long held = 0;
  for (const line_index& x : indexes)
    if (x.used) held += x.capacity;
  return held;
}

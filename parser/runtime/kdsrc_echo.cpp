// The echo of a source line under a caret, for located messages.
//
// The message manager calls it (through kderr_echo_source_line) before it
// prints a warning or an error: the line is reread from its file, or from the
// source manager's current stream, written into the scratch file with a
// caret line under the column, and printed from there on the message stream.
//
//   Error in "a\tb", column 3 ("b"):         <newline>
//       a<tab>b                              the line, tabs kept
//       <8 blanks>|<backspace>^              caret at display position 8
//
// Display widths: a tab advances to the next multiple of 8; the double quote
// and the backslash count 1 and are copied as they are; any other byte is
// written in its printable form (kdc_to_str) and counts that form's length.
// Costs: reads the source from its start up to the line.
#include <unistd.h>

#include <cstring>

#include "kdc_to_str.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdsrc.h"

namespace {

// Writes line `line` of `source` and its caret line into `scratch`; false
// when the source cannot be positioned or is shorter than the line.
bool write_echo(FILE* source, FILE* scratch, unsigned long line, unsigned long column, int mode) {
  if (isatty(fileno(source)) || fseek(source, 0, SEEK_SET) != 0 || line == 0) return false;
  int c = 0;
  for (unsigned long skipped = 1; skipped < line; skipped++) {
    while ((c = getc(source)) != '\n' && c != EOF) {
    }
    if (c == EOF) return false;
  }
  c = getc(source);
  if (c == EOF) return false;
  unsigned long width = 0, count = 0, caret = 0;
  bool caret_set = false;
  for (; c != '\n' && c != EOF; c = getc(source)) {
    if (++count == column) {
      caret = width;
      caret_set = true;
    }
    if (c == '\t') {
      putc(c, scratch);
      width = (width / 8 + 1) * 8;
    } else if (c == '"' || c == '\\') {
      putc(c, scratch);
      width++;
    } else {
      const char* form = kdc_to_str[c + 128];
      fputs(form, scratch);
      width += strlen(form);
    }
  }
  if (!caret_set) caret = width + 1;
  putc('\n', scratch);
  for (; caret > 8; caret -= 8) putc('\t', scratch);
  for (; caret > 0; caret--) putc(' ', scratch);
  if (mode == 0)
    fputs("|\b^\n", scratch);
  else if (mode == 1)
    fputs("^\n", scratch);
  return true;
}

bool echo(source_coord where) {
  kderrmngr_record& m = kderrmngr;
  if (!m.scratch_file) return false;
  kdcritical_zone_enter();
  bool ok = false;
  FILE* own = nullptr;
  FILE* source = nullptr;
  long offset = -1;
  if (where.file_name && *where.file_name) own = fopen(where.file_name, "r");
  if (own) {
    source = own;
  } else if (where.file_name == kdsrcmngr.source_name && kdsrcmngr.infile) {
    source = kdsrcmngr.infile;
    offset = ftell(source);
    if (offset < 0) source = nullptr;
  }
  // The echo starts where the next message goes; what a failed echo left
  // there before is cut off first.
  if (source && fflush(m.scratch_file) == 0 && ftruncate(fileno(m.scratch_file), m.scratch_pos) == 0 &&
      fseek(m.scratch_file, m.scratch_pos, SEEK_SET) == 0) {
    ok = write_echo(source, m.scratch_file, where.line, where.column, m.layout_mode);
    fflush(m.scratch_file);
  }
  if (own) fclose(own);
  else if (source) fseek(source, offset, SEEK_SET);
  if (ok && fseek(m.scratch_file, m.scratch_pos, SEEK_SET) == 0) {
    FILE* out = kdstderr ? kdstderr : stderr;
    putc('\n', out);
    int c;
    while ((c = getc(m.scratch_file)) != EOF) putc(c, out);
  } else {
    ok = false;
  }
  // A failed echo leaves nothing behind in the scratch file.
  if (!ok) {
    fflush(m.scratch_file);
    if (ftruncate(fileno(m.scratch_file), m.scratch_pos) != 0) {
      // The scratch file keeps its former length; the next echo cuts it.
    }
  }
  fseek(m.scratch_file, 0, SEEK_END);
  kdcritical_zone_leave();
  return ok;
}

}  // namespace

bool kdsrc_echo_line(source_coord where) { return echo(where); }

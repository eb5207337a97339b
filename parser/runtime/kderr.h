// kderr.h: the parser's message manager, internal-error trap and exit.
//
// Messages about the input carry a severity: 0 (silent: counted and kept,
// never printed), 1 (warning) or 2 (error).  Each message is counted per
// severity; the driver derives the exit status from the counts, and the
// readers zero them at the start of every sentence (kderr_mngr(KD_ERR_ZERO_COUNTS)).
//
// A located message (kderror, kdput_error) is printed on kdstderr as
//
//     <newline> <source line> <newline> <caret line>      (only when echoed)
//     <header><text><newline>
//
// where the header depends on the layout mode: 0 "%s, line %lu: column %lu: ",
// 1 "[name-without-extension:line] " (or "[line] " for an empty name), any
// other mode nothing.  The echo of the source line is supplied by the source
// side through kderr_echo_source_line; until it succeeds the message is
// printed with its header and text only, and is not kept.
//
// While the scratch file is open (kderr_mngr(KD_OPEN) .. kderr_mngr(KD_FINAL)) messages
// are also kept: their text goes into the scratch file and a record
// {name id, line, column, start, end, severity} points at it, so that a
// listing can be produced later, sorted by kderrsort().
//
// Titles: "" (severity 0), "\001Warning:\t", "\002Error:\t".  The first byte
// of a title is its severity.  kderror callers pass that byte as the
// severity and title + 1 as the first "%s" argument; kdput_error, kdtmsg and
// kdhmsg take the whole title as their first variable argument and never
// print its first byte.
//
// A sentence prints at most 100 located warnings and errors: those beyond are
// counted (the exit status is unchanged) but neither echoed, kept nor
// printed, and one line "<file>: N more messages about this sentence are
// not shown." ("1 more message ... is") follows at the end of the
// sentence's reading (-18), or at the next -17 or -11.
//
// Costs: a message costs its formatting and one write per stream; keeping it
// is amortised O(1); kderrsort is O(k log k) for k kept messages.
#pragma once

#include <cstdio>

#include "kdcodes.h"

extern FILE* kdstdout;  // normal output
extern FILE* kdstderr;  // messages
extern FILE* kdtty;     // timing and verbose traces
extern bool kdverbosep; // -v: messages ending in "%c" get the bell

// A position in the input; line and column are 1-based.
struct source_coord {
  const char* file_name;
  unsigned long line;
  unsigned long column;
};

// One kept message.  file_id numbers the file names in order of first
// appearance (0: the name pointer was null, 1: the empty name); it stays
// valid for the whole run.  Whole-file messages keep line (unsigned long)-1
// (kdtmsg) or 0 (kdhmsg) and column 0.  [start, end) is the span of the
// scratch file holding the echo and the text with its newline.
struct kderr_kept {
  int file_id;
  unsigned long line;
  unsigned long column;
  long start;
  long end;
  int severity;
};

struct kderrmngr_record {
  int nbmess[3];        // message count per severity since the last -17
  long scratch_pos;     // scratch offset where the next message begins
  int kept_count;       // records of kept in use
  int kept_capacity;    // records allocated: 0, then 2, then doubled
  FILE* scratch_file;   // anonymous temporary file, or null
  kderr_kept* kept;     // 0-based array of kept messages, or null
  int layout_mode;      // header layout, see above
};
extern kderrmngr_record kderrmngr;

// Control (kdcodes.h): KD_OPEN opens the scratch file (layout mode 0);
// KD_BEGIN begins (rewinds the scratch file, drops the kept messages, layout
// mode 0); KD_FINAL closes (closes the scratch file, frees the kept
// messages); KD_ERR_LAYOUT sets the layout mode to arg; KD_ERR_ZERO_COUNTS
// zeroes the three counts; KD_ERR_SENTENCE_READ: the sentence is read, report
// the messages it did not show.  KD_FINAL and KD_ERR_ZERO_COUNTS report them
// first too.  Other codes do nothing.
void kderr_mngr(int code, int arg = 0);

// While `is_set`, the located messages at or after this place (a later
// line, or its line at this column or after) are dropped, neither counted
// nor printed: a reader that parses the first part of a sentence alone
// tells only what lies before its end.
struct kderr_place_bound {
  bool is_set;
  unsigned long line, column;
};
extern kderr_place_bound kderr_drop_from;

// Located message with an explicit severity (0-2).
void kderror(source_coord where, int severity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The same with its text made already (kderror(where, severity, "%s", text)
// without the formatting).
void kderror_text(source_coord where, int severity, const char* text);
// Located message whose severity is the first byte of the title, the first
// variable argument.
void kdput_error(const char* file_name, unsigned long line, unsigned long column,
                 const char* format, ...) __attribute__((format(printf, 4, 5)));
// Message about a whole file: "%s: " name ("\"\"" for null), text, newline.
// kdtmsg keeps it after the file's located messages, kdhmsg before them.
void kdtmsg(const char* file_name, const char* format, ...) __attribute__((format(printf, 2, 3)));
void kdhmsg(const char* file_name, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Sorts the kept messages by (file id, line, column, start) with line and
// column compared unsigned, and trims the array to its count.
void kderrsort();

// Drops the kept messages (count and capacity to 0).  The recovery after an
// abandoned sentence calls it: the kept array may have been freed with the
// sentence's memory, so no record of it may be trusted any more.
void kderr_drop_kept();

// Echo of the source line under a caret, supplied by the source side: hands
// the line and its caret line to kderr_scratch_echo, then prints a newline
// and that text through kderr_out.  Answers false when the source cannot be
// reread (a terminal, a pipe, too short, no scratch file); the message is
// then printed without echo and not kept.
// The default answers false.
extern bool (*kderr_echo_source_line)(source_coord where);

// Writes the echo of the message being formed into the scratch file, from
// kderrmngr.scratch_pos on; the message's text follows it there.  False
// when it cannot be written (or no scratch file is open).  The scratch file
// is written through a buffer and at offsets the manager keeps: read it
// only after a flush, and write it only through the manager.
bool kderr_scratch_echo(const char* text, size_t length);

// Whether a located message of that severity sent now would use its text:
// a silent one when the scratch file is open (it is kept), another while
// the sentence has not shown its share of messages.  A caller may spare
// the making of a text that would not be used, and still send the message
// (with any text) so that it is counted.
bool kderr_is_shown(int severity);
// Counts `count` located messages of that severity (1 or 2) in the file
// named, as sending them would once the sentence has shown its share
// (kderr_is_shown false): they add to the counts and to the messages not
// shown.  A reader that read past a bound sends so the messages of the part
// it did not keep, at no cost each.
void kderr_count_unshown(const char* file_name, int severity, long count);

// Adds text to the message being printed; it goes out with the message.
void kderr_out(const char* text, size_t length);

// Long lines and long tokens in messages.  The echo shows a line of more
// than kderr_whole_line bytes as a window of kderr_window bytes around its
// column, with "..." where the line is cut; a message quotes a token of more
// than kderr_whole_line bytes the same way, the column being the token's
// first byte: its first kderr_window bytes and "...".  A message so stays
// bounded whatever the length of its line and of the tokens it quotes.  A
// control character of a quoted token (codes 0-31 and 127: a CR, a NUL) is
// shown in its C spelling, as the echo shows it ("\r", "\000"), so that the
// quote shows every byte of the token.
constexpr long kderr_whole_line = 1024;
constexpr long kderr_window = 256;
struct kderr_quote {
  char text[4 * kderr_whole_line + 4];  // every byte of a whole token spelt in 4
};
// The text to quote for token (of `length` bytes): the token itself when it
// is short and holds no control character, else its spelt form or its
// window, written into *room.
const char* kderr_quoted(const char* token, size_t length, kderr_quote* room);
const char* kderr_quoted(const char* token, kderr_quote* room);

// Writes "%s: %s.\n" with text and the description of the current errno on
// kdstderr.
void kdperror(const char* text);

// Internal error: prints the fixed message, counts an error (severity 2),
// then abandons the sentence through kdtrap_recovery (signature mode on) or
// ends the process with KD_EXIT_FATAL.
void kdtrap(const char* name, const char* activity);

// Exit statuses of the parser.
enum {
  KD_EXIT_OK = 0,
  KD_EXIT_WARNING = 1,  // only warnings were counted
  // Tables out of date with respect to the code that reads them: an unknown
  // control code reaching an entry of the LALR machinery, log-probability
  // tables of another grammar.
  KD_EXIT_OUT_OF_DATE = 1,
  // An error message was counted (or an input failed to open); at once when
  // an output cannot be written or created.
  KD_EXIT_ERROR = 2,
  // Usage, help, an unknown option, garbled tables, an internal error or an
  // exhausted memory outside a sentence.
  KD_EXIT_FATAL = 3,
  KD_EXIT_TIMEOUT = 4,       // a time-out whose handler ends the run
  KD_EXIT_BAD_ARGUMENT = 6,  // an option lacks its argument or has a bad one
};
// Ends the process: the checked outputs are finished first
// (kdstream_finish_outputs), and when one failed a status of 0 or 1
// becomes KD_EXIT_ERROR; then every stream is flushed.
[[noreturn]] void kdexit(int status);

// MKutil_sys.h: the classifier library's file handle MKIO and its text
// utilities MKString, with the lexer of parameter files.
//
// MKIO {buf, fp, gz} reads and writes a plain stdio stream or a gzip stream,
// or reads a text held in memory.  It is a plain value: copies share the
// streams, the destructor does nothing, and only clean_close() closes.  When
// both streams are set the gzip one wins.  The name "STDIN" opened for
// reading means standard input (always read as a plain stream).
//
// Lines are read by scanline() in chunks of 4096 bytes straight into the
// caller's string, whose buffer grows by one chunk at a time and is kept
// between calls: reading lines of similar length allocates only at the first
// ones.  A line longer than 24414 chunks (about 100 MB) ends the process.
// A memory text is delivered whole, as one line, once.
//
// MKString gathers static text utilities: strict number parsing, quote
// stripping, printf into a string_t, word splitting and the lexer of
// parameter files.  Word splitting has strtok's rules (a set of delimiter
// bytes; runs of delimiters are one separator; no empty words) but keeps no
// state between calls.  The default delimiters are blank, tab, newline,
// carriage return and form feed.
//
// Parameter-file lexer: object2strings() turns the next block
//     type refer { key = value  key = { a, b }  name = "a b" }
// into the tokens  type refer { key = value key = { a , b } name = a b }
// with "{", "}", "," and "=" as one-byte tokens, a double-quoted text (no
// escapes, any byte but the quote) as one token without its quotes, and
// "#" starting a comment up to the end of the line outside quotes.  Braces
// nest up to kMaxBlockDepth levels.  Reading is byte by byte from the gzip
// or stdio stream, O(size of the block).
//
// ParmTextLexer is the same lexer over a whole file held in memory, for the
// readers of large parameter files: the same tokens and the same errors, but
// each token is a view cut in place in the text (a NUL written over the byte
// that ends it), with no allocation per token.  O(size of the text).
//
// Every failure ends the process through MKEvent, except where an operation
// says it answers false.
#pragma once

#include <zlib.h>

#include <cstdio>

#include "MKutil_vec.h"

// Delimiters of words in lines and parameter blocks.
#define MK_WHITESPACE " \t\n\r\f"

class MKIO {
 public:
  string_t* buf;  // owned memory text, from buf_open; null when none
  FILE* fp;       // plain stream
  gzFile gz;      // gzip stream

  MKIO() : buf(nullptr), fp(nullptr), gz(nullptr) {}
  explicit MKIO(FILE* f) : buf(nullptr), fp(f), gz(nullptr) {}
  ~MKIO() {}

  // Opens `name` with `mode` as a gzip stream (gz) or a stdio stream.  A
  // failure leaves the handle without stream; the caller tests it.
  void try_open(const char* name, const char* mode, bool gz);
  // The same; a failure is the user input error "Cannot open %s for [%s]\n".
  void force_open(const char* name, const char* mode, bool gz);
  // That error, the name quoted (Quoted, MKutil_parm.h): also the one of the
  // readers and writers that open a file their own way.
  [[noreturn]] static void open_failed(const char* name, const char* mode);
  // The handle reads the n bytes at text (callers pass the length plus one,
  // so that the NUL is part of the text).
  void buf_open(const char* text, int n);

  // A line of at most n - 1 bytes into s; null at end of input.
  char* fgets(char* s, int n);
  // Formatted output; returns the formatted length.
  int fprintf(const char* format, ...) MK_PRINTF(2, 3);

  // The next line, newline kept; false at end of input.
  bool scanline(string_t& line);
  // Bytes up to a newline or `delim`, neither kept.  False at end of input
  // before any byte, and also when the text ended at `delim`.
  bool scanline(string_t& line, unsigned char delim);

  // Why the reading of the stream failed, or null when it did not: a gzip
  // stream that ends early, fails its check or cannot be read, a read error
  // of a plain stream.  A gzip stream is first read to its end, so that its
  // length and check are verified even when the reader stopped early.
  const char* read_failure();
  // For a gzip file read whole: the reason when bytes that are no gzip
  // member follow its last member (the gzip reader drops them silently),
  // else null.  The file is read again from its start.
  static const char* gzip_trailing_data(const char* name);

  // Closes the stream (standard input too) and drops the memory text.
  void clean_close();

  // File-system helpers; they use no handle state.
  static bool isdir(const char* path);   // false when path cannot be examined
  static bool isfile(const char* path);  // regular file
  // Makes path a fresh directory (mode 0755), deleting a file or an empty
  // directory there first.  A failure answers false, or with fatal ends the
  // process.
  static bool mkdir(const char* path, bool fatal);
  // Byte copy; false when `from` cannot be read or the copy is incomplete.
  static bool filecopy(const char* from, const char* to);
  // Makes path a symbolic link to target, replacing a regular file there.
  static void symlink(const char* target, const char* path);
  static void getcwd(string_t& dir);
};

class MKString {
 public:
  // The whole text s as a number, or false.  An integer as strtol reads it
  // in base 0 (decimal, 0x hexadecimal, leading-0 octal; blanks and a sign
  // first), within the 32-bit range; a real number as strtod reads it in
  // decimal ([-+]digits[.digits][(e|E)[-+]digits], also ".5" and "5.") or
  // "inf", "infinity" and "nan" in any case (what "%g" writes), never in
  // hexadecimal.  Nothing may follow the number: "12abc", "1.5" for an
  // integer, "0x10" for a real, "3.9", "2147483648" are no numbers here.
  // These are the numbers of the parameter files, which the library writes
  // with "%d", "%g" and "%.10g".
  static bool read_int(const char* s, int& v);
  static bool read_real(const char* s, double& v);
  // read_int and read_real, where a text that is no such number is a data
  // error ("%s is not an integer number\n", "%s is not an double number\n").
  static int atol(const char* s);
  static double atof(const char* s);
  // The leading number of s, the rest ignored, as strtol (saturated to the
  // 32-bit range) and strtod read it; the result says whether anything was
  // converted.  For the readers of sample lines, which warn on a token that
  // does not begin with a number.
  static bool atol_check(const char* s, int& v);
  static bool atof_check(const char* s, double& v);
  // out := s without one pair of surrounding double quotes.  A quote on one
  // side only is a data error.
  static void atos(const char* s, string_t& out);
  // out := the formatted text, which must stay below 32768 bytes.
  static void stprintf(string_t& out, const char* format, ...) MK_PRINTF(2, 3);
  // first and second := the first two words of s, when there are such;
  // true only when s has exactly two words.
  static bool split_string(const char* s, const char* delims, string_t& first, string_t& second);
  // True when word is one of the words of list.
  static bool string_in_list(const char* word, const string_t& list, const char* delims);
  // words := the words of text; always true.
  static bool line2strings(const char* text, Mvec<string_t>& words,
                           const char* delims = MK_WHITESPACE);
  // words := the words of the next line of io; false at end of input.
  static bool line2strings(MKIO& io, Mvec<string_t>& words);
  // line := the next line of io, cut in place; words := pointers to its
  // words, valid until line changes.  False at end of input.
  static bool line2strings(MKIO& io, string_t& line, Mvec<const char*>& words);
  // Appends the words of io.scanline(line, delim); false, adding nothing,
  // when that read answers false.
  static bool line2strings_append(MKIO& io, Mvec<string_t>& words, unsigned char delim);
  // tokens := the tokens of the next block of a parameter file; false at the
  // end of input before a "{".
  static bool object2strings(MKIO& io, Mvec<string_t>& tokens);

  MKString() = delete;
};

// The number that std::strtod reads at s, and (end) where it stops; end is s
// when nothing is converted.  Plain decimal texts ([-]digits[.digits][e..])
// go through std::from_chars, which gives the same correctly rounded double
// without the locale and the generality of strtod; every other text (blanks
// or a '+' first, hexadecimal, inf, nan, out of range) goes to strtod itself.
double parse_double(const char* s, const char** end);
// The same number for a word [s, limit) of a text that need not end there:
// the byte at limit must be readable and must not continue a number (no
// letter, digit, '.', '+', '-', '(' or ')'), as the blank or sign that ends
// a word of a parameter file.  A word of more than 255 bytes that the fast
// readers do not take is read from a copy, as strtod reads it.
double parse_double(const char* s, const char* limit, const char** end);
// parse_double's first road, for readers that find the end of a word
// themselves: true, with strtod's number and end, when the text at s is
// [-]digits[.digits][(e|E)[+-]digits] with at most 19 significant digits
// that make an integer up to 2^53 and a decimal exponent within 22 (one
// exact operation on two exact doubles gives the correctly rounded number);
// false otherwise.  It reads no byte past the first one that no such text
// continues.
bool parse_exact_decimal(const char* s, double& v, const char** end);
// The number that std::strtol reads at s in base 0, and where it stops.
long parse_long(const char* s, const char** end);

// Deepest nesting of braces that the parameter-file lexer accepts.
constexpr int kMaxBlockDepth = 1000;
// The longest text that the parameter-file lexers hold at once: the text
// between two one-byte tokens (in a header, since the block before), its
// comments left out, and the inside of a pair of quotes.  It is the longest
// text of a string_t (whose block, the NUL included, an int counts).  A
// longer one ends the process as the byte lexer's own growth does:
// "REALLOC: Cannot allocate N elems of size 1", N the block it would need.
constexpr size_t kMaxParmText = 0x7ffffffe;

// One token of ParmTextLexer: a NUL-terminated text of len bytes, inside the
// lexer's text or (for the one-byte tokens) a static text.
struct ParmToken {
  const char* text;
  int len;
};

// The line (from 1) of byte `at` of a text that ParmTextLexer cuts: one more
// than the newlines before it, those left in the text and those that
// cut_newlines (the lexer's record, in text order; may be null) names.
long parm_text_line(const char* text, size_t at, const Mvec<size_t>* cut_newlines);

// The parameter-file lexer over text[0, size).  The text must have one more
// writable byte at text[size]; the lexer writes into it, and tokens stay valid
// as long as the text does.
class ParmTextLexer {
 public:
  // A token is cut by a NUL over the byte after it, which may be a newline:
  // with cut_newlines, the offset of every newline so overwritten is
  // appended there (in text order), so that the line of any byte of the
  // text can still be told (parm_text_place, MKutil_parm.h).
  // name, when given, is the file's name, which the message of a block that
  // is not closed gives with the line of the block's "{" ("FILE:LINE: ").
  // max_text is the bound of kMaxParmText (tests give a smaller one).
  ParmTextLexer(char* text, size_t size, Mvec<size_t>* cut_newlines = nullptr,
                const char* name = nullptr, size_t max_text = kMaxParmText)
      : text_(text), size_(size), pos_(0), cut_newlines_(cut_newlines), name_(name), max_text_(max_text) {
    text_[size_] = '\0';
  }

  // tokens := the tokens of the next block, as object2strings gives them for
  // the same bytes; false at the end of the text before a "{".
  bool next_block(Mvec<ParmToken>& tokens);

 private:
  [[noreturn]] void unclosed_pending(size_t from) const;
  // "FILE:LINE: " of the current block's "{", or the empty text without a
  // name.
  string_t opening_place() const;

  char* text_;
  size_t size_;
  size_t pos_;
  Mvec<size_t>* cut_newlines_;
  const char* name_;
  size_t max_text_;
  size_t open_ = 0;  // offset of the current block's "{"
};

// The whole of the handle's plain stream (from where it stands to its end)
// in one block of its own: text[0, size) with a NUL at text[size].  A read
// error ends the text there, as it ends the input of the byte readers.  An
// unopened handle is the error of MKIO::fgets.  Free the block with
// std::free.
char* read_whole_stream(MKIO& io, size_t& size);
// The same into a block of `room` bytes that the caller keeps from read to
// read (null and 0 at first); returns the block, grown with std::realloc
// (and room with it) when the text does not fit.  Both readers, and
// read_whole_file, stop once the text holds a run of more than max_run
// bytes that ParmTextLexer refuses, its own bound being max_run, whatever
// would follow (bytes that are not '{', '}', ',', '=', '"' or '#', from the
// text's start or a newline): the lexer then refuses the text read, and an
// endless stream (`/dev/zero`) is read no further.
char* read_whole_stream(MKIO& io, size_t& size, char* block, size_t& room,
                        size_t max_run = kMaxParmText);
// The whole file `name` in such a block, read through its descriptor (no
// stream buffer); "STDIN" is standard input, read and closed through an MKIO
// handle as the stream readers do.  A file that cannot be opened is the
// error of MKIO::force_open.  A name under `dir` (see DirectoryFiles) is
// opened through that directory's descriptor.
class DirectoryFiles;
char* read_whole_file(const char* name, size_t& size, char* block, size_t& room,
                      const DirectoryFiles* dir = nullptr);

// A descriptor of one directory, through which read_whole_file opens the
// names that lie under it (given `dir`): the kernel then looks up the name
// left after the directory instead of every directory of the path, which
// counts when a model's thousands of files are read.  `prefix` is the
// directory's path ending in '/'; without the '/', or when the directory
// cannot be opened, no descriptor is kept and every name is opened by its
// own path.  The object owns its descriptor and its copy of the prefix, and
// open() lets go of what it held first: a loader keeps one in a static that
// each load opens again at its start, so that a load that ended by the
// error road (which the model fuzz target survives) leaves nothing that the
// next load does not replace.  With a read-ahead set (see
// MKutil_readahead.h), read_whole_file first takes a name's text from it;
// close() unsets it.
class FileReadAhead;
class DirectoryFiles {
 public:
  DirectoryFiles() = default;
  DirectoryFiles(const DirectoryFiles&) = delete;
  DirectoryFiles& operator=(const DirectoryFiles&) = delete;
  ~DirectoryFiles() { close(); }
  void open(const char* prefix);
  void close();
  // The name to open relative to fd() when `name` lies under the
  // directory, else null.
  const char* relative_name(const char* name) const;
  int fd() const { return fd_; }
  void set_read_ahead(FileReadAhead* ahead) { ahead_ = ahead; }
  FileReadAhead* read_ahead() const { return ahead_; }

 private:
  string_t prefix_;
  int fd_ = -1;
  FileReadAhead* ahead_ = nullptr;
};

// Appends copies of the words of line to words, cutting line's buffer in
// place; line's length is 0 afterwards (its buffer stays).
void my_strtok(string_t& line, Mvec<string_t>& words, const char* delims = MK_WHITESPACE);
// Appends the tokens of a block body whose "{" has been read, up to and
// including its closing "}".
void extract_block(MKIO& io, Mvec<string_t>& tokens);

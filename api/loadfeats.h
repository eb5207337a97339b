// loadfeats.h: the tagger's feature dictionary and its n-gram feature builder.
//
// Dictionary file: one entry per line, no comments, no blank lines:
//     [blanks] <number> <one separator> <feature string>\n
// The number is a whole field read by strtol in base 0 (decimal, 0x hex,
// leading-0 octal), from 0 to 2147483647 (a larger one is a bad number); the
// separator is one blank, tab, carriage return or form feed; the string runs
// to the newline, may hold blanks and must not be empty.  A line holds at
// most 1022 characters with its newline.  Duplicate strings are all stored;
// a lookup finds the one the hash table meets first.  A file that cannot be
// opened or a bad line ends the program with status 255 after a message on
// standard error; a bad line's load frees its text and table first.  The
// file is read into one block, in pieces, up to its end or to the first read
// of the line buffer that is refused (a line too long costs a piece beyond
// the bound, not its bytes), and the strings are cut in place there
// (a NUL over the newline): the block is the storage of the table's strings,
// kept until the program ends; no string is freed on its own.  The table's
// nodes and buckets fill a few large blocks of its own, which HBKHashFree
// gives back together.  Inside a LoadArena::ReuseScope (MKutil_mem.h) the
// text and the table take the blocks an earlier load released.  Cost: one
// pass over the text and one insertion per line, and a memchr per line
// while it is read.
//
// N-gram features of a line: words are cut at blank, tab, newline and comma
// and numbered from 1; word w at position p gives, in this order, "w_p",
// then (p > 1) "v_(p-1) w_p", then (p > 2) "u_(p-2) v_(p-1) w_p".  The numbers
// of the strings the dictionary holds are appended in that order, unsorted
// and with any repeats.  Cost: one hash probe per n-gram string (probes are
// issued in batches so that their memory fetches overlap); the strings'
// buckets are built up word by word, so a word's bytes are hashed three
// times at most; no allocation beyond the output vector.
#pragma once

#include "MKutil_vec.h"
#include "hbk_hash.h"

// Entry of the string-keyed table (the tagger's): string, then number.
struct HE {
  char* key;
  int val;
};

// Entry of the inverse table: number, then string.
struct HEInv {
  int val;
  char* key;
};

// The dictionary bound on one line: the read buffer holds 1023 characters,
// and a read that fills it is a line too long.
constexpr int kFeatLineBuffer = 1024;
// The buffer of one n-gram string; longer strings cannot be in a dictionary.
constexpr int kFeatStringBuffer = 1024;

// Reads a dictionary file; inv 0 gives the string-keyed table, any other
// value the inverse one.  Returns only on success.
HBKHashTable LoadFeats(const char* file, int inv);
// The number of s in a string-keyed table, or -1.
int MapWord2Ind(const char* s, HBKHashTable ht);
// Cuts s in place into words and appends the numbers of its n-gram strings
// to ngrams; returns how many it appended.  The vector grows as needed, so a
// line of any length is handled.
int GenerateUptoTrigrams(char* s, HBKHashTable ht, Mvec<int>& ngrams);
// The same into a caller's array, which must hold three numbers per word.
int GenerateUptoTrigrams(char* s, HBKHashTable ht, int* ngrams);

// The n-gram features of lines given in pieces, as a line too long to hold
// comes from a stream: the words are cut as GenerateUptoTrigrams cuts them
// (a word may run from one piece into the next), and the numbers are the
// same, in the same order, whatever the pieces.  What it keeps of a line is
// the word a piece ended in (as far as a dictionary string can hold it) and
// the last three words' strings: a line of any length costs its numbers.
//
//   NgramStream lines(ht);
//   lines.begin(numbers);          // a line: its numbers go to `numbers`
//   lines.feed(text, n); ...       // its bytes, in pieces of any size
//   int found = lines.end();       // how many it appended
//
// A newline in a piece cuts words as a blank does; the line ends with end().
// A NUL byte is a byte of its word (the pieces are bytes, not C texts): the
// word takes its position and, as no dictionary string holds a NUL, no
// string holding it is found.
// Built once: a line allocates nothing but the growth of `numbers`.
class NgramStream {
 public:
  explicit NgramStream(HBKHashTable ht);
  NgramStream(const NgramStream&) = delete;
  NgramStream& operator=(const NgramStream&) = delete;
  ~NgramStream();
  void begin(Mvec<int>& numbers);
  void feed(const char* text, size_t n);
  int end();

 private:
  struct Impl;
  Impl* impl_;
};

// Prints msg and a newline on standard error; exit status 255.
[[noreturn]] void Error(const char* msg);
// "<msg> at <nl> in <file> file\n\t Offending line: <line>\n" on standard
// error; exit status 255.
[[noreturn]] void badinput(const char* file, int nl, const char* msg, const char* line);

// Helpers of the dictionary that the tagger does not use.
// Every entry of a string-keyed table as "%s %d\n", in table order.
void PrintSentDict(HBKHashTable ht);
// t := the dictionary numbers of the words of s found in ht, each preceded
// by a blank; t must have room for them.
void MapStr2Ind(char* s, char* t, HBKHashTable ht);
// t[k] := the decimal value of word k of s; returns the word count, or 1 with
// t[0] = 0 when s has no word.
int MapIndStr2Ind(char* s, int* t);

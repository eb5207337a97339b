// tagger_input.h: the tagger's input lines, as the blocks of standard input
// bring them, turned into the features of each line.
//
// Every line gets exactly one answer, whatever its length.  A line is the
// bytes up to its newline (or the end of the input, when at least one byte
// is there); its text is all of them, without the CR of a CR LF line end (a
// text written on Windows: that CR is no part of the last word; a CR
// anywhere else is).  A NUL byte is a byte of its word like another (a word
// that holds one finds no dictionary string, see NgramStream): no word of
// the line is dropped.  A line whose
// text holds "...EOS..." is answered with "...EOS..." alone; any other has
// the n-gram features of its text (loadfeats.h).  The words go to the
// n-gram builder block by block: a line costs its features and a few
// kilobytes, not its bytes, and a word, a CR LF or "...EOS..." may straddle
// two blocks.
//
//   TaggerInput in(dict);
//   while ((n = read(0, block, size)) > 0)
//     in.take(block, n, [&] { in.eos() ? ... : score(in.features(), in.count()); });
//   in.finish(same callback);   // the last line, if it has no newline
//
// The callback runs once per line, in order, when the line's last byte has
// been taken; eos() and the features are the line's until it returns.
// Cost: one pass over the bytes (memchr for newlines, the builder's memchr
// for NULs and scan of the words), one hash probe per n-gram string; nothing
// is allocated per line but the growth of the feature vector.
#pragma once

#include <cstddef>
#include <cstring>

#include "MKutil_vec.h"
#include "hbk_hash.h"
#include "loadfeats.h"

// Watches a text given in pieces for "...EOS...".
class EosWatch {
 public:
  void restart() {
    tail_len_ = 0;
    found_ = false;
  }
  bool found() const { return found_; }
  // The next n bytes of the text.
  void see(const char* text, size_t n);

 private:
  static constexpr char kEos[] = "...EOS...";
  // The end of the text so far, one byte short of the pattern: a match
  // that straddles two pieces begins there.
  static constexpr size_t kTail = sizeof kEos - 2;
  char tail_[kTail];
  size_t tail_len_ = 0;
  bool found_ = false;
};

class TaggerInput {
 public:
  explicit TaggerInput(HBKHashTable dict) : ngrams_(dict) { begin(); }
  TaggerInput(const TaggerInput&) = delete;
  TaggerInput& operator=(const TaggerInput&) = delete;

  // The next n bytes of the input: on_line() for every line they end.
  template <class OnLine>
  void take(const char* p, size_t n, OnLine&& on_line) {
    const char* const stop = p + n;
    while (p < stop) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(stop - p)));
      part(p, nl ? nl : stop, nl != nullptr);
      if (!nl) return;
      end_line(on_line);
      p = nl + 1;
    }
  }
  // The end of the input: on_line() for a last line without its newline.
  template <class OnLine>
  void finish(OnLine&& on_line) {
    if (!open_) return;
    if (cr_) text("\r", 1);  // a CR held is the line's last byte
    cr_ = false;
    end_line(on_line);
  }

  // Inside on_line(): the line holds "...EOS..." (its features are not
  // worked out then) ...
  bool eos() const { return eos_.found(); }
  // ... or the count of its features, their numbers in numbers().
  int count() const { return count_; }
  const Mvec<int>& numbers() const { return numbers_; }

 private:
  void begin();
  // The bytes [p, stop) of the line, which holds no newline; at_newline
  // when its newline follows them.
  void part(const char* p, const char* stop, bool at_newline);
  void text(const char* p, size_t n);
  template <class OnLine>
  void end_line(OnLine& on_line) {
    count_ = ngrams_.end();
    on_line();
    begin();
  }

  NgramStream ngrams_;
  Mvec<int> numbers_;
  int count_ = 0;
  EosWatch eos_;
  bool open_ = false;  // a byte of the line has been taken (its newline counts)
  bool cr_ = false;    // a CR ended the last block: an LF may follow it
};

// tagger_input.cpp: the tagger's input lines.  See tagger_input.h.
#include "tagger_input.h"

#include <cstring>

void EosWatch::see(const char* text, size_t n) {
  if (found_ || n == 0) return;
  const size_t len = sizeof kEos - 1;
  // The pattern across the join (the end of the text before, the start of
  // this piece), then inside the piece.
  char join[2 * kTail];
  const size_t head = n < kTail ? n : kTail;
  std::memcpy(join, tail_, tail_len_);
  std::memcpy(join + tail_len_, text, head);
  if (memmem(join, tail_len_ + head, kEos, len) || memmem(text, n, kEos, len)) {
    found_ = true;
    return;
  }
  // The last kTail bytes of the text so far.
  if (n >= kTail) {
    std::memcpy(tail_, text + n - kTail, kTail);
    tail_len_ = kTail;
  } else {
    const size_t keep = tail_len_ + n > kTail ? kTail - n : tail_len_;
    std::memmove(tail_, tail_ + tail_len_ - keep, keep);
    std::memcpy(tail_ + keep, text, n);
    tail_len_ = keep + n;
  }
}

void TaggerInput::begin() {
  open_ = cr_ = false;
  count_ = 0;
  eos_.restart();
  numbers_.set_nitems(0);
  ngrams_.begin(numbers_);
}

void TaggerInput::part(const char* p, const char* stop, bool at_newline) {
  open_ = true;
  if (cr_) {
    // The CR that ended the block before: dropped when the newline follows
    // it at once.
    cr_ = false;
    if (!(at_newline && stop == p)) text("\r", 1);
  }
  if (stop > p && stop[-1] == '\r') {
    // Before the newline the CR goes; at the end of a block it waits for
    // the next byte.
    stop--;
    if (!at_newline) cr_ = true;
  }
  text(p, static_cast<size_t>(stop - p));
}

void TaggerInput::text(const char* p, size_t n) {
  eos_.see(p, n);
  // The features of a line answered with "...EOS..." are never used.
  if (!eos_.found()) ngrams_.feed(p, n);
}

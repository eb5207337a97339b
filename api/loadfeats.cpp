// loadfeats.cpp: feature dictionary loader and n-gram feature builder.
#include "loadfeats.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "MKutil_mem.h"

namespace {

// Requested bucket count of a new dictionary; the hash library rounds it up.
constexpr size_t kDictSize = 40000;
constexpr const char* kNumberDelims = " \t\n\r\f";

// The number field as strtol reads it in base 0; false unless the whole
// field is an integer from 0 to INT_MAX (a feature number is an int: a
// larger one would be another number than the one written).
bool read_feature_number(const char* field, int& value) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(field, &end, 0);
  if (end == field || *end != '\0' || v < 0 || v > INT_MAX || errno == ERANGE) return false;
  value = static_cast<int>(v);
  return true;
}

// Decimal digits of a positive number.
int digits(uint64_t p) {
  int d = 1;
  for (; p >= 10; p /= 10) d++;
  return d;
}

bool is_word_delim(char c) { return c == ' ' || c == '\t' || c == '\n' || c == ','; }

// One word of a line with its position: " w_p" (a blank, the word, an
// underscore and the decimal position), the form it takes inside every
// n-gram string, with the bucket of "w_p" alone.  A piece that no dictionary
// string can hold (too long for one, or holding a NUL byte, which ends every
// string of the dictionary) is marked too long: every string holding it is
// skipped.
struct Piece {
  char text[kFeatStringBuffer + 1];
  size_t len = 0;  // bytes of text, the leading blank included
  size_t bucket = 0;
  bool too_long = true;
};

// The n-gram strings of a line, gathered into batches that are looked up
// together (HBKHashFindMany), so that the cache misses of one batch overlap.
// In a table of HBKStrHash the bucket of each string is worked out from its
// pieces: "v w" is the bucket of "v" continued over " w", "u v w" that of
// "u v" continued over " w", so each word's bytes are hashed three times at
// most, whatever the string lengths.  The numbers found go to the sink in
// generation order.
template <class Sink>
class NgramBatch {
 public:
  NgramBatch(HBKHashTable ht, Sink& sink) : ht_(ht), sink_(sink), own_hash_(ht->hfunc == HBKStrHash) {}

  // Queues the string of the n pieces (n <= 3) whose bucket is `bucket` (when
  // the batch hashes the strings itself); a string of kFeatStringBuffer bytes
  // or more is no dictionary string and is skipped.
  void add(const Piece* const* pieces, int n, size_t bucket) {
    size_t len = 0;
    for (int i = 0; i < n; i++) {
      if (pieces[i]->too_long) return;
      len += pieces[i]->len;
    }
    len -= 1;  // the first piece's blank is not part of the string
    if (len >= static_cast<size_t>(kFeatStringBuffer)) return;
    if (count_ == kBatch || used_ + len + 1 > sizeof text_) flush();
    char* out = text_ + used_;
    used_ += len + 1;
    buckets_[count_] = bucket;
    keys_[count_++] = HE{out, 0};
    std::memcpy(out, pieces[0]->text + 1, pieces[0]->len - 1);
    out += pieces[0]->len - 1;
    for (int i = 1; i < n; i++) {
      std::memcpy(out, pieces[i]->text, pieces[i]->len);
      out += pieces[i]->len;
    }
    *out = '\0';
  }

  // Looks up the queued strings; returns how many numbers it passed on.
  int flush() {
    if (count_ == 0) return 0;
    void* found[kBatch];
    if (own_hash_)
      HBKHashFindManyAt(ht_, keys_, sizeof(HE), buckets_, count_, found, true);
    else
      HBKHashFindMany(ht_, keys_, sizeof(HE), count_, found, true);
    int n = 0;
    for (int i = 0; i < count_; i++) {
      if (!found[i]) continue;
      sink_(static_cast<const HE*>(found[i])->val);
      n++;
    }
    count_ = 0;
    used_ = 0;
    total_ += n;
    return n;
  }

  bool own_hash() const { return own_hash_; }
  int total() const { return total_; }
  // A new line: its count starts from 0 (the batch is empty after flush).
  void restart() { total_ = 0; }

 private:
  // A line of 25 words makes 72 strings: one batch.
  static constexpr int kBatch = 128;
  HBKHashTable ht_;
  Sink& sink_;
  bool own_hash_;  // the strings' buckets come with them
  int count_ = 0;
  int total_ = 0;
  size_t used_ = 0;  // bytes of text_ in use
  HE keys_[kBatch];
  size_t buckets_[kBatch];
  char text_[16 * kFeatStringBuffer];  // the strings of the batch, one after the other
};

// Sets piece to " w_p" for the word of len bytes at w and position p.  A
// word too long for a dictionary string is only measured: its bytes are not
// read (a caller may hold only the first kFeatStringBuffer of them); nor are
// those of a word that holds a NUL byte (`matchable` false).
void make_piece(Piece& piece, const char* w, size_t len, uint64_t p, HBKHashTable ht, bool hash,
                bool matchable) {
  const int d = digits(p);
  piece.too_long = !matchable || len > static_cast<size_t>(kFeatStringBuffer);
  if (piece.too_long) return;
  piece.len = 1 + len + 1 + static_cast<size_t>(d);
  piece.too_long = piece.len > static_cast<size_t>(kFeatStringBuffer);
  if (piece.too_long) return;
  char* out = piece.text;
  *out++ = ' ';
  std::memcpy(out, w, len);
  out += len;
  *out++ = '_';
  for (int k = d - 1; k >= 0; k--, p /= 10) out[k] = static_cast<char>('0' + p % 10);
  if (hash) piece.bucket = HBKStrHashMore(0, piece.text + 1, piece.len - 1, ht->tblsz);
}

// The n-grams of one line, its words given one after the other: the last
// three words' pieces and the bigram's bucket are all it keeps, so a line
// of any length costs the numbers found.  Positions are 64-bit: they never
// wrap, whatever the count of words.
template <class Sink>
class NgramBuilder {
 public:
  NgramBuilder(HBKHashTable ht, Sink& sink)
      : ht_(ht), batch_(ht, sink), hash_(batch_.own_hash()), tblsz_(ht->tblsz) {}

  // The next word of the line, of len bytes at w (only the first
  // kFeatStringBuffer of a longer one are read); not `matchable` when it
  // holds a NUL byte: it takes its position, and no string holding it is
  // looked up.
  void word(const char* w, size_t len, bool matchable = true) {
    p_++;
    Piece& piece = ring_[p_ % 3];
    make_piece(piece, w, len, p_, ht_, hash_, matchable);
    last_[0] = last_[1];
    last_[1] = last_[2];
    last_[2] = &piece;
    // The buckets of the new bigram and trigram: the older ones continued
    // over " w_p".  A piece too long for a string leaves them unused.
    size_t bi = 0, tri = 0;
    if (hash_ && !piece.too_long) {
      if (p_ > 2 && !last_[0]->too_long && !last_[1]->too_long)
        tri = HBKStrHashMore(bigram_, piece.text, piece.len, tblsz_);
      if (p_ > 1 && !last_[1]->too_long) bi = HBKStrHashMore(last_[1]->bucket, piece.text, piece.len, tblsz_);
    }
    batch_.add(last_ + 2, 1, piece.bucket);
    if (p_ > 1) batch_.add(last_ + 1, 2, bi);
    if (p_ > 2) batch_.add(last_, 3, tri);
    bigram_ = bi;
  }

  // The line ends: the numbers still queued go to the sink; answers how
  // many the line gave, and makes the builder ready for the next line.
  int finish() {
    batch_.flush();
    const int n = batch_.total();
    batch_.restart();
    p_ = 0;
    last_[0] = last_[1] = last_[2] = nullptr;
    bigram_ = 0;
    return n;
  }

 private:
  HBKHashTable ht_;
  NgramBatch<Sink> batch_;
  bool hash_;
  size_t tblsz_;
  Piece ring_[3];
  const Piece* last_[3] = {nullptr, nullptr, nullptr};  // u, v, w: the last three words
  size_t bigram_ = 0;  // bucket of "v w" (of the last two words), once p > 1
  uint64_t p_ = 0;     // position of the last word
};

template <class Sink>
int generate(char* s, HBKHashTable ht, Sink sink) {
  NgramBuilder<Sink> b(ht, sink);
  for (char* at = s;;) {
    // Words are cut in place at blank, tab, newline and comma, as strtok
    // cuts them: a run of separators counts as one.
    while (*at != '\0' && is_word_delim(*at)) at++;
    if (*at == '\0') break;
    char* w = at;
    while (*at != '\0' && !is_word_delim(*at)) at++;
    const size_t len = static_cast<size_t>(at - w);
    if (*at != '\0') *at++ = '\0';
    b.word(w, len);
  }
  return b.finish();
}

// The sink of the numbers into a vector.  A vector holds at most INT_MAX
// numbers: a line that gives more (some 700 million words, every n-gram in
// the dictionary) ends the run rather than overrun it.
struct AppendTo {
  Mvec<int>* out = nullptr;
  void operator()(int k) {
    if (out->nitems == INT_MAX) {
      std::fprintf(stderr, "a line has more than %d n-gram features -- GenerateUptoTrigrams\n", INT_MAX);
      std::exit(1);
    }
    out->append() = k;
  }
};

}  // namespace

void Error(const char* msg) {
  std::fprintf(stderr, "%s\n", msg);
  std::exit(255);
}

void badinput(const char* file, int nl, const char* msg, const char* line) {
  std::fprintf(stderr, "%s at %d in %s file\n", msg, nl, file);
  std::fprintf(stderr, "\t Offending line: %s\n", line);
  std::exit(255);
}

namespace {

// The texts of the dictionaries read so far, each in a block whose first
// word links to the previous one: the tables' strings live there until the
// program ends, and the blocks stay reachable.
struct DictText {
  DictText* previous;
  char text[1];
};
DictText* dict_texts = nullptr;

// The checks of the dictionary format on buf, one read of the line buffer
// as a C text: the message of its fault, or null with str (in buf) and value
// the entry's string and number.
const char* line_fault(char (&buf)[kFeatLineBuffer], char*& str, int& value) {
  if (std::strlen(buf) == sizeof buf - 1) return "line too long";
  char* save = nullptr;
  char* num = strtok_r(buf, kNumberDelims, &save);
  str = num ? strtok_r(nullptr, "\n", &save) : nullptr;
  if (!num || !str) return "wrong number of columns";
  if (!read_feature_number(num, value)) return "bad non-negative number";
  return nullptr;
}

// The reads of the line buffer, as LoadFeats cuts the text into them, that
// [0, size) holds whole, from the one at `at` on: true, `at` at it, at the
// first of kFeatLineBuffer - 1 bytes without a newline that the loader
// refuses (a line too long; with a NUL byte among them, a read that is no
// entry).  A line that ends within the bound costs no more than its bytes,
// and is left to the loader; the reading of a longer one stops there.
bool holds_refused_read(const char* text, size_t size, size_t& at) {
  const size_t full = kFeatLineBuffer - 1;
  while (size - at >= full) {
    const void* nl = std::memchr(text + at, '\n', full);
    if (nl) {
      at = static_cast<size_t>(static_cast<const char*>(nl) - text) + 1;
      continue;
    }
    char buf[kFeatLineBuffer];
    std::memcpy(buf, text + at, full);
    buf[full] = '\0';
    char* str = nullptr;
    int value = 0;
    if (line_fault(buf, str, value)) return true;
    at += full;
  }
  return false;
}

// The file in one block with a NUL after it; the block is never released,
// as the dictionary's strings stay in it.  The file is read in pieces of at
// most kPiece bytes, and the reading stops after the first read of the line
// buffer that the loader refuses (holds_refused_read): a line without end
// (`/dev/zero`) or a long one costs at most a piece beyond the bound, not its
// bytes.  A read error ends the text there (the caller tests the stream's
// error state).  Null when memory runs out (what was read is freed).
char* read_dictionary_text(FILE* fp, size_t& size) {
  constexpr size_t kPiece = size_t{1} << 20;
  const size_t head = offsetof(DictText, text);
  size_t room = 1 << 16;
  struct stat st;
  if (::fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    room = static_cast<size_t>(st.st_size) + 1;
  DictText* block = static_cast<DictText*>(alloc_large_block(head + room));
  if (!block) return nullptr;
  size = 0;
  size_t checked = 0;  // where the read of the line buffer not yet looked at begins
  for (;;) {
    if (size + 1 == room) {
      // A full block grows only when the file goes on (a file read in one
      // piece, its size known, keeps the block it was read into).
      int c = std::fgetc(fp);
      if (c == EOF) break;
      std::ungetc(c, fp);
      DictText* grown = static_cast<DictText*>(std::realloc(block, head + room * 2));
      if (!grown) {
        std::free(block);
        return nullptr;
      }
      block = grown;
      room *= 2;
      advise_large_block(block, head + room);
    }
    const size_t want = room - 1 - size;
    size_t got = std::fread(block->text + size, 1, want < kPiece ? want : kPiece, fp);
    size += got;
    if (got == 0 || holds_refused_read(block->text, size, checked)) break;
  }
  block->text[size] = '\0';
  block->previous = dict_texts;
  dict_texts = block;
  return block->text;
}

// Frees the text read last (a load that failed).
void drop_last_dictionary_text() {
  DictText* block = dict_texts;
  dict_texts = block->previous;
  std::free(block);
}

// The nodes and buckets of one dictionary's table: an arena of its own
// behind a handle of the hash library, so that the table fills a few large
// blocks (inside a LoadArena::ReuseScope, the blocks an earlier load
// released: memory already backed) rather than the heap's fresh pages.
// Freeing leaves the room where it is (a rebuild frees only the old bucket
// array and a small record), but the table record's memfree, the last step
// of HBKHashFree, releases the arena and the handle with it.  An allocation failure is the default handle's report
// ("memory allocation failed", status 1); the library never reallocates.
struct TableStorage {
  LoadArena arena;
  sys_handle_rec handle;
  void* table = nullptr;  // the table record, once made
};

void* table_alloc(SYSHandle hdl, size_t size) {
  void* p = static_cast<TableStorage*>(hdl->data)->arena.try_take(size);
  if (!p) hdl->error(hdl, "memory allocation failed");
  return p;
}

void* table_clralloc(SYSHandle hdl, size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) {
    hdl->error(hdl, "memory allocation failed");
    return nullptr;
  }
  // Reused room holds old bytes: clear it.
  void* p = table_alloc(hdl, count * size);
  if (p) std::memset(p, 0, count * size);
  return p;
}

void* table_realloc(SYSHandle hdl, void*, size_t) {
  hdl->error(hdl, "memory allocation failed");
  return nullptr;
}

void table_free(SYSHandle hdl, void* p) {
  TableStorage* s = static_cast<TableStorage*>(hdl->data);
  if (p && p == s->table) delete s;
}

TableStorage* new_table_storage() {
  TableStorage* s = new TableStorage;
  s->handle = *SYSDefaultHandle;
  s->handle.name = "dictionary";
  s->handle.data = s;
  s->handle.memalloc = table_alloc;
  s->handle.clralloc = table_clralloc;
  s->handle.realloc = table_realloc;
  s->handle.memfree = table_free;
  return s;
}

// The entries of the lines read so far, inserted in batches (in line order)
// so that the table's memory is fetched ahead.
class FeatureInserter {
 public:
  FeatureInserter(HBKHashTable ht, int inv) : ht_(ht), inv_(inv) {}
  ~FeatureInserter() { flush(); }
  void add(char* key, int value) {
    if (inv_)
      inverse_[n_++] = HEInv{value, key};
    else
      direct_[n_++] = HE{key, value};
    if (n_ == kBatch) flush();
  }
  void flush() {
    if (n_ == 0) return;
    if (inv_)
      HBKHashInsertMany(ht_, inverse_, n_);
    else
      HBKHashInsertMany(ht_, direct_, n_);
    n_ = 0;
  }

 private:
  static constexpr int kBatch = 64;
  HBKHashTable ht_;
  int inv_;
  int n_ = 0;
  HE direct_[kBatch];
  HEInv inverse_[kBatch];
};

// One line as a read of kFeatLineBuffer bytes gives it, in every case: the
// checks of the dictionary format, on a copy of the line in buf; the string
// is then cut in place in the text.  It ends before the line's end (at its
// newline or a NUL byte) or at the end of the text: a line that fills the
// read buffer is a line too long.  Answers null when the line is taken, else
// the message of its fault (buf then holds the line as it is shown).
const char* load_line_slowly(char* chunk, size_t len, FeatureInserter& out,
                             char (&buf)[kFeatLineBuffer]) {
  out.flush();  // the lines before are in the table before this one is looked at
  std::memcpy(buf, chunk, len);
  buf[len] = '\0';
  if (len >= 2 && buf[len - 1] == '\n' && buf[len - 2] == '\r') {
    // CR LF ends the line as LF does: the CR is no part of the string.
    buf[len - 2] = '\n';
    buf[len - 1] = '\0';
  }
  char* str = nullptr;
  int value = 0;
  if (const char* fault = line_fault(buf, str, value)) return fault;
  char* key = chunk + (str - buf);
  key[std::strlen(str)] = '\0';
  out.add(key, value);
  return nullptr;
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f'; }

}  // namespace

HBKHashTable LoadFeats(const char* file, int inv) {
  FILE* fp = std::fopen(file, "r");
  // A directory opens but reads as nothing: it is no dictionary either.
  struct stat st;
  if (fp && ::fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(fp);
    fp = nullptr;
  }
  if (!fp) {
    std::fprintf(stderr, "can't open %s -- symtabload\n", file);
    std::exit(255);
  }
  // A load that fails frees what it took (the text, the table) before the
  // program ends, so that a caller that survives the end (a test's or a
  // fuzzer's wrapped exit) is not left holding them.
  size_t size = 0;
  char* text = read_dictionary_text(fp, size);
  const bool unread = std::ferror(fp) != 0;
  std::fclose(fp);
  if (unread) {
    // A read error would leave a dictionary that only looks whole.
    if (text) drop_last_dictionary_text();
    std::fprintf(stderr, "can't read %s -- symtabload\n", file);
    std::exit(255);
  }
  if (!text) Error("cannot allocate the dictionary text -- symtabload");
  TableStorage* storage = new_table_storage();
  HBKHashTable ht = inv ? HBKHashCreate(&storage->handle, kDictSize, sizeof(HEInv), HBKIntCmp,
                                        HBKIntHash, nullptr)
                        : HBKHashCreate(&storage->handle, kDictSize, sizeof(HE), HBKStrCmp,
                                        HBKStrHash, nullptr);
  storage->table = ht;
  // The file is read whole and cut in place: each string stays where it is,
  // its newline replaced by a NUL.  The lines are the reads of a line buffer
  // of kFeatLineBuffer bytes (up to a newline, at most kFeatLineBuffer - 1
  // bytes).  A line of the plain form "<decimal> <sep> <string>\n" with no
  // NUL byte is taken on the spot; any other goes through the checks of the
  // format one by one (load_line_slowly), with their messages.
  int nl = 0;
  FeatureInserter out(ht, inv);
  for (size_t at = 0; at < size; nl++) {
    char* line = text + at;
    size_t limit = size - at < kFeatLineBuffer - 1 ? size - at : kFeatLineBuffer - 1;
    const char* newline = static_cast<const char*>(std::memchr(line, '\n', limit));
    size_t len = newline ? static_cast<size_t>(newline - line) + 1 : limit;
    at += len;
    // Without the newline, and without a CR before it: CR LF ends a line
    // as LF does.
    size_t body = newline ? len - 1 : len;
    if (newline && body > 0 && line[body - 1] == '\r') body--;
    bool plain = len < kFeatLineBuffer - 1 && line[0] >= '0' && line[0] <= '9' &&
                 !std::memchr(line, '\0', len);
    int value = 0;
    size_t k = 0;
    if (plain) {
      // At most 9 digits, without a leading zero unless the number is 0.
      for (; k < body && k < 9 && line[k] >= '0' && line[k] <= '9'; k++)
        value = value * 10 + (line[k] - '0');
      plain = (line[0] != '0' || k == 1) && k + 1 < body && is_separator(line[k]);
    }
    if (!plain) {
      char shown[kFeatLineBuffer];
      if (const char* fault = load_line_slowly(line, len, out, shown)) {
        HBKHashFree(ht);
        drop_last_dictionary_text();
        badinput(file, nl, fault, shown);
      }
      continue;
    }
    line[body] = '\0';
    out.add(line + k + 1, value);
  }
  out.flush();
  return ht;
}

int MapWord2Ind(const char* s, HBKHashTable ht) {
  HE key{const_cast<char*>(s), 0};
  const HE* e = static_cast<const HE*>(HBKHashFind(ht, &key));
  return e ? e->val : -1;
}

int GenerateUptoTrigrams(char* s, HBKHashTable ht, Mvec<int>& ngrams) {
  return generate(s, ht, AppendTo{&ngrams});
}

int GenerateUptoTrigrams(char* s, HBKHashTable ht, int* ngrams) {
  int n = 0;
  return generate(s, ht, [ngrams, &n](int k) { ngrams[n++] = k; });
}

// ---------------------------------------------------------------- lines in pieces

struct NgramStream::Impl {
  AppendTo sink;
  NgramBuilder<AppendTo> builder;
  // The bytes of the word that the last piece ended in, as far as a
  // dictionary string can hold them; word_len counts them all.
  char word[kFeatStringBuffer];
  size_t word_len = 0;
  bool in_word = false;
  bool word_nul = false;  // that word holds a NUL byte

  explicit Impl(HBKHashTable ht) : builder(ht, sink) {}

  // n more bytes of that word; nul when the piece they come from holds a
  // NUL byte (which may lie among them).
  void more_of_word(const char* w, size_t n, bool nul) {
    if (nul && std::memchr(w, '\0', n)) word_nul = true;
    if (word_len < sizeof word) {
      const size_t room = sizeof word - word_len;
      std::memcpy(word + word_len, w, n < room ? n : room);
    }
    word_len += n;
  }
  void end_word() {
    builder.word(word, word_len, !word_nul);
    in_word = false;
    word_nul = false;
  }
};

NgramStream::NgramStream(HBKHashTable ht) : impl_(new Impl(ht)) {}

NgramStream::~NgramStream() { delete impl_; }

void NgramStream::begin(Mvec<int>& out) {
  impl_->sink.out = &out;
  impl_->in_word = false;
  impl_->word_nul = false;
  impl_->word_len = 0;
}

void NgramStream::feed(const char* text, size_t n) {
  Impl& m = *impl_;
  const char* at = text;
  const char* const end = text + n;
  // A NUL byte is a byte of its word, which then matches no dictionary
  // string; the words of a piece without one are not looked at for it.
  const bool nul = std::memchr(text, '\0', n) != nullptr;
  if (m.in_word) {
    // The word the last piece ended in goes on up to the first separator.
    const char* w = at;
    while (at < end && !is_word_delim(*at)) at++;
    m.more_of_word(w, static_cast<size_t>(at - w), nul);
    if (at == end) return;
    m.end_word();
  }
  for (;;) {
    while (at < end && is_word_delim(*at)) at++;
    if (at == end) return;
    const char* w = at;
    while (at < end && !is_word_delim(*at)) at++;
    const size_t len = static_cast<size_t>(at - w);
    if (at == end) {
      // The piece ends inside a word: it is kept until the next one tells
      // where the word ends.
      m.word_len = 0;
      m.word_nul = false;
      m.more_of_word(w, len, nul);
      m.in_word = true;
      return;
    }
    m.builder.word(w, len, !nul || !std::memchr(w, '\0', len));
  }
}

int NgramStream::end() {
  Impl& m = *impl_;
  if (m.in_word) m.end_word();
  m.word_len = 0;
  return m.builder.finish();
}

void PrintSentDict(HBKHashTable ht) {
  HBKHashIter it = HBKHashIterOpen(ht);
  while (const HE* e = static_cast<const HE*>(HBKHashIterNext(&it)))
    std::printf("%s %d\n", e->key, e->val);
  HBKHashIterClose(&it);
}

void MapStr2Ind(char* s, char* t, HBKHashTable ht) {
  t[0] = '\0';
  char* end = t;
  char* save = nullptr;
  for (char* w = strtok_r(s, kNumberDelims, &save); w; w = strtok_r(nullptr, kNumberDelims, &save)) {
    int k = MapWord2Ind(w, ht);
    if (k != -1) end += std::sprintf(end, " %d", k);
  }
}

int MapIndStr2Ind(char* s, int* t) {
  int n = 0;
  char* save = nullptr;
  for (char* w = strtok_r(s, kNumberDelims, &save); w; w = strtok_r(nullptr, kNumberDelims, &save))
    t[n++] = static_cast<int>(std::atol(w));
  if (n == 0) {
    t[0] = 0;
    n = 1;
  }
  return n;
}

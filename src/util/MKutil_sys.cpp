// MKutil_sys.cpp: the file handle MKIO.  See MKutil_sys.h.
#include "MKutil_sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "MKutil_mem.h"
#include "MKutil_parm.h"
#include "MKutil_readahead.h"

namespace {

// Lines are read in chunks of this many bytes; a line may span at most
// kMaxChunks chunks.
constexpr int kChunk = 4096;
constexpr int kMaxChunks = 24414;
constexpr int kMaxInputLineLength = 100000000;
// Formatted output to a gzip stream goes through a scratch area of this size
// (a larger text gets a buffer of its own).
constexpr int kFormatScratch = 32768;

// Streams that the handle opens itself get stdio and zlib buffers of this
// size: with the system's default (one disk block) every few lines cost a
// system call, which dominates the reading of large files.
constexpr size_t kStreamBuffer = 1 << 16;

// The stdio buffers given to opened streams, released when the stream is
// closed by clean_close.  Plain statics: usable before and after every
// constructor and destructor of the program.
struct StreamBuffer {
  FILE* stream;
  char* buffer;
};
StreamBuffer* stream_buffers = nullptr;
int stream_buffer_count = 0;
int stream_buffer_room = 0;

void give_buffer(FILE* f) {
  if (stream_buffer_count == stream_buffer_room) {
    int room = 2 * stream_buffer_room + 8;
    void* grown = std::realloc(stream_buffers, sizeof(StreamBuffer) * static_cast<size_t>(room));
    if (!grown) return;  // the stream keeps the default buffer
    stream_buffers = static_cast<StreamBuffer*>(grown);
    stream_buffer_room = room;
  }
  char* b = static_cast<char*>(std::malloc(kStreamBuffer));
  if (!b) return;
  if (std::setvbuf(f, b, _IOFBF, kStreamBuffer) != 0) {
    std::free(b);
    return;
  }
  stream_buffers[stream_buffer_count++] = {f, b};
}

// Closes f, then releases the buffer given to it, if any.
int close_stream(FILE* f) {
  int status = std::fclose(f);
  for (int k = 0; k < stream_buffer_count; k++) {
    if (stream_buffers[k].stream == f) {
      std::free(stream_buffers[k].buffer);
      stream_buffers[k] = stream_buffers[--stream_buffer_count];
      break;
    }
  }
  return status;
}

[[noreturn]] void line_too_long() {
  MKEvent::user_input_err("MKString::line2strings",
                          "Line is longer than MAX_INPUT_LINE_LENGTH=%d\n If this is not a problem "
                          "in your input file, you should increase this value\n",
                          kMaxInputLineLength);
}

[[noreturn]] void unopened_read() {
  MKEvent::user_input_err("MKIO::fgets", "trying to read unopened file\n");
}

}  // namespace

// A directory opens for reading but yields no byte: it is no file to read.
static bool names_directory(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

void MKIO::try_open(const char* name, const char* mode, bool use_gz) {
  if (mode[0] == 'r' && std::strcmp(name, "STDIN") == 0) {
    MKEvent::trace("Use stdin for file\n");
    fp = stdin;
  } else if (use_gz) {
    gz = gzopen(name, mode);
    if (gz) gzbuffer(gz, kStreamBuffer);
    if (gz && mode[0] == 'r' && isdir(name)) {
      gzclose(gz);
      gz = nullptr;
    }
  } else {
    fp = std::fopen(name, mode);
    if (fp && mode[0] == 'r' && names_directory(fileno(fp))) {
      std::fclose(fp);
      fp = nullptr;
    }
    if (fp) give_buffer(fp);
  }
}

void MKIO::force_open(const char* name, const char* mode, bool use_gz) {
  try_open(name, mode, use_gz);
  if (!gz && !fp) open_failed(name, mode);
}

void MKIO::open_failed(const char* name, const char* mode) {
  MKEvent::user_input_err("MKIO::force_open", "Cannot open %s for [%s]\n", Quoted(name).c_str(), mode);
}

void MKIO::buf_open(const char* text, int n) {
  buf = new string_t;
  if (n > 0) {
    buf->fresize(n);
    std::memcpy(buf->data, text, static_cast<size_t>(n));
    buf->nitems = n;
  }
}

char* MKIO::fgets(char* s, int n) {
  if (gz) return gzgets(gz, s, n);
  if (fp) return std::fgets(s, n, fp);
  unopened_read();
}

int MKIO::fprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int len;
  if (gz) {
    char scratch[kFormatScratch];
    va_list again;
    va_copy(again, args);
    len = std::vsnprintf(scratch, sizeof scratch, format, args);
    if (len >= 0 && len < kFormatScratch) {
      if (len > 0) gzwrite(gz, scratch, static_cast<unsigned>(len));
    } else if (len > 0) {
      // Too long for the scratch area: format again into a buffer that fits.
      char* big = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
      if (!big)
        MKEvent::memory_or_implement_err("MKIO::fprintf", "Cannot allocate %d elems of size %d\n",
                                         len + 1, 1);
      std::vsnprintf(big, static_cast<size_t>(len) + 1, format, again);
      gzwrite(gz, big, static_cast<unsigned>(len));
      std::free(big);
    }
    va_end(again);
  } else if (fp) {
    len = std::vfprintf(fp, format, args);
  } else {
    MKEvent::user_input_err("MKIO::fprintf", "trying to write unopened file\n");
  }
  va_end(args);
  return len;
}

// A memory text is handed over whole: the line takes its block.
static bool take_memory_text(string_t*& buf, string_t& line) {
  if (buf->nitems == 0) return false;
  if (&line != buf) {
    line.free_all();
    line.nalloc = buf->nalloc;
    line.nitems = buf->nitems;
    line.data = buf->data;
    line.borrowed = buf->borrowed;
    buf->nalloc = 0;
    buf->nitems = 0;
    buf->data = nullptr;
    buf->borrowed = false;
  }
  return true;
}

bool MKIO::scanline(string_t& line) {
  if (buf) return take_memory_text(buf, line);
  if (!gz && !fp) unopened_read();
  int len = 0;
  for (int full = 0;; ) {
    line.fresize(len + kChunk + 1);
    char* at = line.data + len;
    char* got = gz ? gzgets(gz, at, kChunk + 1) : fgets_unlocked(at, kChunk + 1, fp);
    if (!got) {
      if (len == 0 && full == 0) {
        line.data[0] = '\0';
        line.nitems = 0;
        return false;
      }
      break;  // the last line of the input, without newline
    }
    int n = static_cast<int>(std::strlen(at));
    len += n;
    if (n < kChunk || at[n - 1] == '\n') break;
    if (++full == kMaxChunks) line_too_long();
  }
  line.nitems = len;
  line.data[len] = '\0';
  return true;
}

bool MKIO::scanline(string_t& line, unsigned char delim) {
  if (buf) return take_memory_text(buf, line);
  if (!gz && !fp) unopened_read();
  int len = 0;
  int last = EOF;
  for (int chunks = 0;; ) {
    line.fresize(len + kChunk + 1);
    char* at = line.data + len;
    int k = 0;
    while (k < kChunk) {
      int c = gz ? gzgetc(gz) : getc_unlocked(fp);
      if (c == EOF) break;
      last = c;
      if (c == '\n' || c == delim) break;
      at[k++] = static_cast<char>(c);
    }
    len += k;
    line.set_nitems(len);
    line.data[len] = '\0';
    if (k < kChunk) break;
    if (++chunks == kMaxChunks) line_too_long();
  }
  if (last == EOF) return false;  // nothing read
  return last != delim;
}

const char* MKIO::read_failure() {
  if (gz) {
    static char rest[1 << 14];
    while (gzread(gz, rest, sizeof rest) > 0) {
    }
    int err = Z_OK;
    const char* msg = gzerror(gz, &err);
    if (err == Z_OK || err == Z_STREAM_END) return nullptr;
    if (err == Z_BUF_ERROR) return "the gzip stream ends early";
    // zlib's message is "<file name>: <reason>": the reason alone.
    const char* reason = msg ? std::strrchr(msg, ':') : nullptr;
    return reason && reason[1] == ' ' ? reason + 2 : msg ? msg : "read error";
  }
  if (fp && std::ferror(fp)) return "read error";
  return nullptr;
}

const char* MKIO::gzip_trailing_data(const char* name) {
  FILE* in = std::fopen(name, "rb");
  if (!in) return nullptr;  // the gzip reader has reported what it met
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit2(&zs, 15 + 16) != Z_OK) {
    std::fclose(in);
    return nullptr;
  }
  static unsigned char raw[1 << 16];
  static unsigned char out[1 << 16];
  const char* why = nullptr;
  bool member = true;  // inside a gzip member (a member begins the file)
  bool later = false;  // that member is not the first
  for (;;) {
    if (zs.avail_in == 0) {
      size_t got = std::fread(raw, 1, sizeof raw, in);
      if (got == 0) break;
      zs.next_in = raw;
      zs.avail_in = static_cast<uInt>(got);
    }
    if (!member) {
      // What follows a member must be another member, as the reader takes
      // it; anything else would be dropped without a word.
      if (zs.next_in[0] != 31 || (zs.avail_in > 1 && zs.next_in[1] != 139)) {
        why = "data after the end of the gzip stream";
        break;
      }
      inflateReset(&zs);
      member = true;
      later = true;
    }
    zs.next_out = out;
    zs.avail_out = sizeof out;
    int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      member = false;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      break;  // a damaged stream: the gzip reader reports it
    }
  }
  // A later member cut short (a lone byte 31 at the end is one) is dropped
  // by the reader as well.
  if (!why && member && later) why = "data after the end of the gzip stream";
  inflateEnd(&zs);
  std::fclose(in);
  return why;
}

void MKIO::clean_close() {
  if (gz)
    gzclose(gz);
  else if (fp)
    close_stream(fp);
  delete buf;
  buf = nullptr;
  fp = nullptr;
  gz = nullptr;
}

bool MKIO::isdir(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool MKIO::isfile(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool MKIO::mkdir(const char* path, bool fatal) {
  struct stat st;
  if (::stat(path, &st) == 0) {
    int failed = 0;
    if (S_ISREG(st.st_mode))
      failed = ::unlink(path);
    else if (S_ISDIR(st.st_mode))
      failed = ::rmdir(path);
    if (failed) {
      std::perror(path);
      if (fatal) MKEvent::user_input_err("MKIO::mkdir", "CANNOT REMOVE DIRECTORY %s", path);
      return false;
    }
  }
  if (::mkdir(path, 0755) != 0) {
    std::perror(path);
    if (fatal) MKEvent::user_input_err("MKIO::mkdir", "CANNOT CREATE DIRECTORY %s", path);
    return false;
  }
  return true;
}

bool MKIO::filecopy(const char* from, const char* to) {
  FILE* in = std::fopen(from, "r");
  if (!in) return false;
  FILE* out = std::fopen(to, "w");
  if (!out) MKEvent::user_input_err("MKIO::filecopy", "Cannot open %s for write\n", Quoted(to).c_str());
  bool ok = true;
  int c;
  while ((c = getc_unlocked(in)) != EOF) {
    if (putc_unlocked(c, out) == EOF) {
      ok = false;
      break;
    }
  }
  // A read error, a failed write or a failed final flush leaves an
  // incomplete copy: that is a failure, not the end of the file.
  if (std::ferror(in) || std::ferror(out)) ok = false;
  std::fclose(in);
  if (std::fclose(out) != 0) ok = false;
  return ok;
}

void MKIO::symlink(const char* target, const char* path) {
  struct stat st;
  if (::stat(path, &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path) != 0) {
    std::perror(path);
    MKEvent::user_input_err("MKIO::symlink", "CANNOT REMOVE LINK%s", path);
  }
  if (::symlink(target, path) != 0) {
    std::perror(path);
    MKEvent::user_input_err("MKIO::symlink", "Cannot create symbolic link %s\n", path);
  }
}

void MKIO::getcwd(string_t& dir) {
  // Only a buffer that is too short is worth another try; any other failure
  // (a removed or unreadable directory) would fail again forever.
  for (size_t size = 1000;; size *= 2) {
    char* scratch = static_cast<char*>(std::malloc(size));
    if (!scratch)
      MKEvent::memory_or_implement_err("MKIO::getcwd", "Cannot allocate %d elems of size %d\n",
                                       static_cast<int>(size), 1);
    if (::getcwd(scratch, size)) {
      dir.init(scratch);
      std::free(scratch);
      return;
    }
    int err = errno;
    std::free(scratch);
    if (err != ERANGE || size > (1u << 30)) {
      errno = err;
      std::perror("getcwd");
      MKEvent::user_input_err("MKIO::getcwd", "Cannot get the current working directory\n");
    }
  }
}

// ---------------------------------------------------------------- MKString

namespace {

// Cuts text in place into its words (strtok's rules, reentrant) and hands
// each to use().
template <class Use>
void each_word(char* text, const char* delims, Use use) {
  char* save = nullptr;
  for (char* w = strtok_r(text, delims, &save); w; w = strtok_r(nullptr, delims, &save)) use(w);
}

long to_int32(long v) {
  if (v > 0x7fffffffL) return 0x7fffffffL;
  if (v < -0x7fffffffL - 1) return -0x7fffffffL - 1;
  return v;
}

}  // namespace

bool MKString::read_int(const char* s, int& v) {
  const char* end;
  const long n = parse_long(s, &end);
  if (end == s || *end != '\0' || n > 0x7fffffffL || n < -0x7fffffffL - 1) return false;
  v = static_cast<int>(n);
  return true;
}

bool MKString::read_real(const char* s, double& v) {
  const char* p = s;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  if (*p == '-' || *p == '+') p++;
  // strtod's hexadecimal form is no number that a writer of these files
  // makes: "0x10" would be 16 where a decimal reader stops at the x.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return false;
  const char* end;
  const double x = parse_double(s, &end);
  if (end == s || *end != '\0') return false;
  v = x;
  return true;
}

int MKString::atol(const char* s) {
  int v;
  if (!read_int(s, v)) MKEvent::data_input_err("MKString::atol", "%s is not an integer number\n", s);
  return v;
}

bool MKString::atol_check(const char* s, int& v) {
  const char* end;
  // The 32-bit range is the limit on every platform: strtol saturates at the
  // width of long, so saturate again.
  v = static_cast<int>(to_int32(parse_long(s, &end)));
  return end != s;
}

double MKString::atof(const char* s) {
  double v;
  if (!read_real(s, v)) MKEvent::data_input_err("MKString::atof", "%s is not an double number\n", s);
  return v;
}

bool MKString::atof_check(const char* s, double& v) {
  const char* end;
  v = parse_double(s, &end);
  return end != s;
}

namespace {

// m := m followed by the decimal digits at p (modulo 2^64); returns the
// first byte that is no digit.  Two digits a step where there are two, so
// that the chain of multiplications is half as long; the second byte is read
// only after a digit, so never past the text's NUL.
inline const char* append_digits(const char* p, uint64_t& m) {
  for (;;) {
    const unsigned d0 = static_cast<unsigned>(static_cast<unsigned char>(p[0])) - '0';
    if (d0 > 9) return p;
    const unsigned d1 = static_cast<unsigned>(static_cast<unsigned char>(p[1])) - '0';
    if (d1 > 9) {
      m = m * 10 + d0;
      return p + 1;
    }
    m = m * 100 + d0 * 10 + d1;
    p += 2;
  }
}

// Clinger's exact case of decimal conversion: a text [-]digits[.digits]
// [(e|E)[+-]digits] whose significant digits make an integer m < 2^53 and
// whose decimal exponent e has |e| <= 22 is m x 10^e or m / 10^-e, one
// correctly rounded operation on two exact doubles: strtod's number.  False
// for every other text (and where doubles are evaluated with more precision).
bool exact_decimal(const char* s, double& v, const char** end) {
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
  static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = s;
  const bool negative = *p == '-';
  if (negative) p++;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return false;
  // At most 19 digits, leading zeros included, cannot overflow m.
  uint64_t m = 0;
  int exponent = 0;
  const char* first = p;
  p = append_digits(p, m);
  int digits = static_cast<int>(p - first);
  if (*p == '.') {
    const char* frac = ++p;
    p = append_digits(p, m);
    exponent = -static_cast<int>(p - frac);
    digits -= exponent;
  }
  if (digits == 0 || digits > 19) return false;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    const bool down = *q == '-';
    if (*q == '-' || *q == '+') q++;
    if (*q >= '0' && *q <= '9') {
      int e = 0;
      for (; *q >= '0' && *q <= '9'; q++) {
        if (e > 1000) return false;
        e = e * 10 + (*q - '0');
      }
      exponent += down ? -e : e;
      p = q;
    }
  }
  if (m > (uint64_t{1} << 53)) return false;
  if (m == 0) {
    exponent = 0;
  } else if (exponent < -22 || exponent > 22) {
    return false;
  }
  double x = static_cast<double>(m);
  x = exponent < 0 ? x / kPowers[-exponent] : x * kPowers[exponent];
  v = negative ? -x : x;
  *end = p;
  return true;
#else
  (void)s;
  (void)v;
  (void)end;
  return false;
#endif
}

}  // namespace

bool parse_exact_decimal(const char* s, double& v, const char** end) {
  return exact_decimal(s, v, end);
}

double parse_double(const char* s, const char** end) {
  double exact;
  if (exact_decimal(s, exact, end)) return exact;
  // from_chars reads no '+', no blanks and no hexadecimal prefix, and its
  // "0" of "0x1p3" would not be strtod's number: such texts, and anything it
  // cannot convert exactly (inf, nan, out of range), are strtod's.
  const char* p = s + (s[0] == '-');
  bool plain = (p[0] >= '0' && p[0] <= '9' && !(p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) ||
               (p[0] == '.' && p[1] >= '0' && p[1] <= '9');
  if (plain) {
    double v;
    std::from_chars_result r = std::from_chars(s, s + std::strlen(s), v);
    if (r.ec == std::errc()) {
      *end = r.ptr;
      return v;
    }
  }
  char* e;
  double v = std::strtod(s, &e);
  *end = e;
  return v;
}

double parse_double(const char* s, const char* limit, const char** end) {
  double exact;
  // exact_decimal stops at the first byte that is no digit, point, exponent
  // sign or 'e': at limit at the latest.
  if (exact_decimal(s, exact, end)) return exact;
  const char* p = s + (s < limit && s[0] == '-');
  const ptrdiff_t left = limit - p;
  bool plain = (left > 0 && p[0] >= '0' && p[0] <= '9' &&
                !(p[0] == '0' && left > 1 && (p[1] == 'x' || p[1] == 'X'))) ||
               (left > 1 && p[0] == '.' && p[1] >= '0' && p[1] <= '9');
  if (plain) {
    double v;
    std::from_chars_result r = std::from_chars(s, limit, v);
    if (r.ec == std::errc()) {
      *end = r.ptr;
      return v;
    }
  }
  // strtod's own forms, and what from_chars cannot convert, from a copy
  // that ends with the word.
  char copy[256];
  const size_t n = static_cast<size_t>(limit - s);
  if (n >= sizeof copy) return parse_double(s, end);
  std::memcpy(copy, s, n);
  copy[n] = '\0';
  const char* e;
  double v = parse_double(copy, &e);
  *end = s + (e - copy);
  return v;
}

long parse_long(const char* s, const char** end) {
  // Up to 9 decimal digits (18 with a 64-bit long) cannot overflow: the
  // common keys and numbers of the model files.  Octal, hexadecimal, signs,
  // blanks and longer texts are strtol's.
  constexpr int kSafeDigits = sizeof(long) >= 8 ? 18 : 9;
  if (s[0] >= '1' && s[0] <= '9') {
    uint64_t v = 0;
    const char* stop = append_digits(s, v);
    if (stop - s <= kSafeDigits) {
      *end = stop;
      return static_cast<long>(v);
    }
  }
  char* e;
  long v = std::strtol(s, &e, 0);
  *end = e;
  return v;
}

void MKString::atos(const char* s, string_t& out) {
  size_t n = std::strlen(s);
  bool opens = n > 1 && s[0] == '"', closes = n > 1 && s[n - 1] == '"';
  if (opens != closes)
    MKEvent::data_input_err("MKString::atos", "[%s] only uses quotes on one side", s);
  if (!opens) {
    out.init(s);
    return;
  }
  out.init_bytes(s + 1, n - 2);
}

void MKString::stprintf(string_t& out, const char* format, ...) {
  char scratch[kFormatScratch];
  va_list args;
  va_start(args, format);
  int len = std::vsnprintf(scratch, sizeof scratch, format, args);
  va_end(args);
  if (len < 0 || len >= kFormatScratch)
    MKEvent::data_input_err("MKString::stprintf", "cannot create string with format %s (len is %d)\n",
                            format, len);
  out.init(scratch);
}

bool MKString::split_string(const char* s, const char* delims, string_t& first,
                            string_t& second) {
  string_t copy;
  copy.init(s);
  int words = 0;
  each_word(copy.data, delims, [&](const char* w) {
    if (words == 0) first.init(w);
    if (words == 1) second.init(w);
    words++;
  });
  return words == 2;
}

bool MKString::string_in_list(const char* word, const string_t& list, const char* delims) {
  if (!list.data) return false;
  string_t copy(list);
  bool found = false;
  each_word(copy.data, delims, [&](const char* w) { found = found || std::strcmp(w, word) == 0; });
  return found;
}

bool MKString::line2strings(const char* text, Mvec<string_t>& words, const char* delims) {
  string_t copy;
  copy.init(text);
  words.set_nitems(0);
  my_strtok(copy, words, delims);
  return true;
}

bool MKString::line2strings(MKIO& io, Mvec<string_t>& words) {
  string_t line;
  if (!io.scanline(line)) return false;
  words.set_nitems(0);
  my_strtok(line, words);
  return true;
}

bool MKString::line2strings(MKIO& io, string_t& line, Mvec<const char*>& words) {
  if (!io.scanline(line)) return false;
  words.set_nitems(0);
  each_word(line.data, MK_WHITESPACE, [&](const char* w) { words.append() = w; });
  return true;
}

bool MKString::line2strings_append(MKIO& io, Mvec<string_t>& words, unsigned char delim) {
  string_t line;
  if (!io.scanline(line, delim)) return false;
  my_strtok(line, words);
  return true;
}

void my_strtok(string_t& line, Mvec<string_t>& words, const char* delims) {
  if (line.data) each_word(line.data, delims, [&](const char* w) { words.append().init(w); });
  line.set_nitems(0);
}

// ---------------------------------------------------------------- parameter-file lexer

namespace {

// The stream that the lexer reads byte by byte: the gzip one when set.
struct ByteSource {
  gzFile gz;
  FILE* fp;
  explicit ByteSource(const MKIO& io) : gz(io.gz), fp(io.fp) {
    if (!gz && !fp) unopened_read();
  }
  int next() { return gz ? gzgetc(gz) : getc_unlocked(fp); }
};

// Text gathered byte by byte; words() cuts it at the white-space set and
// empties it.
class Pending {
 public:
  void add(int c) { text_.append() = static_cast<char>(c); }
  const char* text() {
    text_.append() = '\0';
    text_.nitems--;
    return text_.data;
  }
  void flush_to(Mvec<string_t>& tokens) {
    if (text_.nitems == 0) return;
    text();
    each_word(text_.data, MK_WHITESPACE, [&](const char* w) { tokens.append().init(w); });
    text_.set_nitems(0);
  }

 private:
  Mvec<char> text_;
};

// The text read since the last structural character: its first line that
// holds more than blanks, without the blanks around it, quoted as a message
// quotes a long token (quote_parm_text), so that an unclosed block of any
// size, or a quote that runs on to the end of the file, gives one short
// line.  `where` is "FILE:LINE: " of the block's opening brace when the
// reader knows it.  The message is printed once, whatever the trace stream:
// it is what a user who forgot a brace reads first.
[[noreturn]] void unclosed_block(const char* text, const char* where = "") {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f'; };
  while (blank(*text) || *text == '\n') text++;
  // No more of the line than the quote shows whole, and one byte to tell a
  // longer line.
  const char* end = text;
  while (*end && *end != '\n' && static_cast<size_t>(end - text) <= kQuoteWhole) end++;
  if (static_cast<size_t>(end - text) <= kQuoteWhole)
    while (end > text && blank(end[-1])) end--;
  string_t line;
  line.init_bytes(text, static_cast<size_t>(end - text));
  MKEvent::user_input_err_once("extract_block", "%sBlock [%s] was opened with { and is not closed with }", where,
                               Quoted(line.data).c_str());
}

}  // namespace

bool MKString::object2strings(MKIO& io, Mvec<string_t>& tokens) {
  tokens.set_nitems(0);
  ByteSource in(io);
  Pending header;
  for (;;) {
    int c = in.next();
    if (c == '#') {
      while ((c = in.next()) != EOF && c != '\n') {
      }
    }
    if (c == EOF) return false;  // a partial header is dropped
    if (c == '{') break;
    header.add(c);
  }
  header.flush_to(tokens);
  tokens.append().init("{");
  extract_block(io, tokens);
  return true;
}

// Nesting is counted, not recursed into, so that the depth of a hostile
// file costs no stack; it is bounded so that the framework's readers of the
// tokens are safe too.
void extract_block(MKIO& io, Mvec<string_t>& tokens) {
  ByteSource in(io);
  Pending pending;
  int depth = 1;
  for (;;) {
    int c = in.next();
    if (c == '#') {
      while ((c = in.next()) != EOF && c != '\n') {
      }
    }
    switch (c) {
      case EOF:
        unclosed_block(pending.text());
      case '"': {
        pending.flush_to(tokens);
        Pending quoted;
        while ((c = in.next()) != '"') {
          if (c == EOF) unclosed_block(quoted.text());
          quoted.add(c);
        }
        tokens.append().init(quoted.text());
        break;
      }
      case '{':
        pending.flush_to(tokens);
        if (depth == kMaxBlockDepth)
          MKEvent::user_input_err("extract_block", "Braces are nested deeper than %d levels\n",
                                  kMaxBlockDepth);
        depth++;
        tokens.append().init("{");
        break;
      case '}':
        pending.flush_to(tokens);
        tokens.append().init("}");
        if (--depth == 0) return;
        break;
      case ',':
        pending.flush_to(tokens);
        tokens.append().init(",");
        break;
      case '=':
        pending.flush_to(tokens);
        tokens.append().init("=");
        break;
      default:
        pending.add(c);
    }
  }
}

// ---------------------------------------------------------------- lexer over a text in memory

char* read_whole_stream(MKIO& io, size_t& size) {
  size_t room = 0;
  return read_whole_stream(io, size, nullptr, room);
}

namespace {

// Tells when a text being read holds a run that the parameter lexer refuses
// whatever follows: more than `max` bytes after the text's start or after a
// newline, none of them '{', '}', ',', '=', '"' or '#'.  At its first byte
// the lexer is in a quoted text, whose token the run then makes longer than
// the bound, or outside (a newline ends a comment) with no one-byte token or
// comment to come in the run: its pending text holds the whole run.  A text
// of at most `max` bytes holds no such run and is never looked at; a longer
// one is scanned once, as it comes.
class RefusedRunWatch {
 public:
  explicit RefusedRunWatch(size_t max) : max_(max) {}
  bool holds_one(const char* text, size_t size) {
    if (size <= max_) return false;
    for (; scanned_ < size; scanned_++) {
      const char c = text[scanned_];
      if (c == '{' || c == '}' || c == ',' || c == '=' || c == '"' || c == '#') {
        open_ = false;
      } else if (c == '\n' && !open_) {
        open_ = true;
        start_ = scanned_ + 1;
      }
    }
    return open_ && size - start_ > max_;
  }

 private:
  size_t max_;
  size_t scanned_ = 0;
  size_t start_ = 0;  // where the run that reaches the end began, when open_
  bool open_ = true;
};

// Reads from fd (or, when fp is set, from the stream) to the end, or up to
// where the text holds a run that the lexer of max_run bytes refuses (an
// endless stream of such bytes, `/dev/zero`, is read no further); `known`,
// when given, is what fstat said of fd.
char* read_to_end(int fd, FILE* fp, size_t& size, char* text, size_t& room,
                  const struct stat* known = nullptr, size_t max_run = kMaxParmText) {
  RefusedRunWatch runs(max_run);
  size_t want = 1 << 16;
  struct stat st;
  // The whole file, its NUL and one spare byte: one read takes the file
  // without filling the block (a full block would be doubled before the
  // next read).  A plain file read without a stream ends where a read that
  // asked for more gives fewer bytes and the file's size is reached: the
  // read that would find nothing more is not made.
  size_t regular_size = 0;
  bool regular = false;
  if (known) st = *known;
  if ((known || ::fstat(fd, &st) == 0) && S_ISREG(st.st_mode) && st.st_size > 0) {
    want = static_cast<size_t>(st.st_size) + 2;
    regular_size = static_cast<size_t>(st.st_size);
    regular = !fp;
  }
  auto grow = [&](size_t to) {
    char* grown = static_cast<char*>(std::realloc(text, to));
    if (!grown)
      MKEvent::memory_or_implement_err("read_whole_stream", "Cannot allocate %zu elems of size %d\n",
                                       to, 1);
    text = grown;
    room = to;
    advise_large_block(text, room);
  };
  if (!text || room < want) grow(want > room ? want : room);
  size = 0;
  for (;;) {
    if (size + 1 == room) grow(room * 2);
    size_t got;
    if (fp) {
      got = std::fread(text + size, 1, room - 1 - size, fp);
    } else {
      const size_t asked = room - 1 - size;
      ssize_t n = ::read(fd, text + size, asked);
      if (n < 0 && errno == EINTR) continue;
      got = n > 0 ? static_cast<size_t>(n) : 0;
      if (regular && got > 0 && got < asked && size + got == regular_size) {
        size += got;
        break;
      }
    }
    size += got;
    if (got == 0) break;  // end of input, or a read error, which ends it too
    if (runs.holds_one(text, size)) break;
  }
  text[size] = '\0';
  return text;
}

}  // namespace

char* read_whole_stream(MKIO& io, size_t& size, char* text, size_t& room, size_t max_run) {
  if (!io.fp) unopened_read();
  return read_to_end(fileno(io.fp), io.fp, size, text, room, nullptr, max_run);
}

char* read_whole_file(const char* name, size_t& size, char* text, size_t& room,
                      const DirectoryFiles* dir) {
  if (std::strcmp(name, "STDIN") == 0) {
    MKIO io;
    io.force_open(name, "r", false);
    text = read_whole_stream(io, size, text, room);
    io.clean_close();
    return text;
  }
  if (dir && dir->read_ahead() && dir->read_ahead()->take(name, text, size, room)) return text;
  // The kernel reads the name from a buffer of this frame rather than from
  // where the caller keeps it.  On some virtual machines the kernel's first
  // access to each page of the process is slow (tens of microseconds), and
  // the names of a model's files each lie on a page of their own; the stack
  // pages are ones it has met already.
  char local[256];
  const size_t len = std::strlen(name);
  const char* path = name;
  if (len < sizeof local) {
    std::memcpy(local, name, len + 1);
    path = local;
  }
  const char* relative = dir ? dir->relative_name(path) : nullptr;
  int fd;
  do {
    fd = relative ? ::openat(dir->fd(), relative, O_RDONLY) : ::open(path, O_RDONLY);
  } while (fd < 0 && errno == EINTR);
  // A directory opens for reading but yields no byte: it is no file to
  // read.  The same look at the file gives the read its size.
  struct stat st;
  const bool known = fd >= 0 && ::fstat(fd, &st) == 0;
  if (known && S_ISDIR(st.st_mode)) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) MKIO::open_failed(name, "r");
  text = read_to_end(fd, nullptr, size, text, room, known ? &st : nullptr);
  ::close(fd);
  return text;
}

void DirectoryFiles::open(const char* prefix) {
  close();
  const size_t len = prefix ? std::strlen(prefix) : 0;
  if (len == 0 || prefix[len - 1] != '/') return;
  // A descriptor that only names the directory: no read permission needed,
  // as for the path walk it stands for.
#ifdef O_PATH
  const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  do {
    fd_ = ::open(prefix, flags);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ >= 0) prefix_.init(prefix);
}

void DirectoryFiles::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ahead_ = nullptr;
  prefix_.init(0);
}

const char* DirectoryFiles::relative_name(const char* name) const {
  if (fd_ < 0) return nullptr;
  const size_t len = static_cast<size_t>(prefix_.nitems);
  if (std::strncmp(name, prefix_.data, len) != 0) return nullptr;
  // "dir/" + "/x" names dir/x, but "/x" alone would be absolute.
  const char* rest = name + len;
  while (*rest == '/') rest++;
  return *rest ? rest : nullptr;
}

namespace {

const ParmToken kOpenToken = {"{", 1};
const ParmToken kCloseToken = {"}", 1};
const ParmToken kCommaToken = {",", 1};
const ParmToken kEqualToken = {"=", 1};

// Byte classes of the lexer: word bytes, white space, the bytes that end a
// word in the body ('{', '}', ',', '=', '"', '#'), and NUL.
enum : unsigned char { kWordByte = 0, kBlankByte = 1, kSpecialByte = 2, kNulByte = 3 };

struct ByteClasses {
  unsigned char of[256];
  ByteClasses() {
    for (int c = 0; c < 256; c++) of[c] = kWordByte;
    for (unsigned char c : {' ', '\t', '\n', '\r', '\f'}) of[c] = kBlankByte;
    for (unsigned char c : {'{', '}', ',', '=', '"', '#'}) of[c] = kSpecialByte;
    of[0] = kNulByte;
  }
};
const ByteClasses kClasses;

inline unsigned char class_of(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

}  // namespace

void ParmTextLexer::unclosed_pending(size_t from) const {
  // The pending text as the byte lexer gathers it: every byte since the last
  // token but the comments (a '#' up to its newline), up to a NUL byte; from
  // its first byte that is not blank, no more than the message shows of it.
  Mvec<char> pending;
  for (size_t p = from; p < size_ && pending.nitems <= static_cast<int>(kQuoteWhole); p++) {
    if (text_[p] == '#') {
      while (p < size_ && text_[p] != '\n') p++;
      if (p == size_) break;
    }
    if (pending.nitems == 0 && class_of(text_[p]) == kBlankByte) continue;
    pending.append() = text_[p];
  }
  pending.append() = '\0';
  unclosed_block(pending.data, opening_place().data);
}

long parm_text_line(const char* text, size_t at, const Mvec<size_t>* cut_newlines) {
  long line = 1;
  const char* const end = text + at;
  for (const char* q = text; q < end; q++) {
    q = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end - q)));
    if (!q) break;
    line++;
  }
  if (cut_newlines)
    line += static_cast<long>(std::lower_bound(cut_newlines->data, cut_newlines->data + cut_newlines->nitems, at) -
                              cut_newlines->data);
  return line;
}

string_t ParmTextLexer::opening_place() const {
  string_t where;
  if (name_)
    MKString::stprintf(where, "%.1000s:%ld: ", name_, parm_text_line(text_, open_, cut_newlines_));
  else
    where.init("");
  return where;
}

namespace {

// A text of len bytes that no string_t holds: the byte lexer's failure.
[[noreturn]] void parm_text_too_long(size_t len) {
  mkvec_detail::count_too_large(static_cast<long long>(len) + 1, 1, "REALLOC");
}

}  // namespace

// The byte lexer hands the text gathered between two one-byte tokens to
// strtok, which stops at a NUL byte: a NUL ends the current word, and no word
// follows it up to the next token (`dead`).  Words are cut by writing a NUL
// over the byte after them, but only at the next one-byte token (`flush`),
// so that the pending text stays as read for the message of an unclosed
// block.  The text ends with a NUL at text_[size_], which stops every scan.
// The pending text is measured at the end of each word, at each one-byte
// token and at the end of the text, so that one past max_text_ bytes ends
// the process there, as the byte lexer's does: every token is then shorter
// than an int counts.
bool ParmTextLexer::next_block(Mvec<ParmToken>& tokens) {
  tokens.set_nitems(0);
  char* const t = text_;
  size_t p = pos_;
  int first = 0;      // first word of the pending text
  bool dead = false;  // a NUL byte was met in the pending text
  size_t from = p;    // where the pending text begins
  size_t skipped = 0;  // the bytes of its comments, which it leaves out
  auto measure = [&](size_t at) {
    if (at - from - skipped > max_text_) parm_text_too_long(at - from - skipped);
  };
  auto flush = [&]() {
    measure(p);
    for (int k = first; k < tokens.nitems; k++) {
      char* after = const_cast<char*>(tokens.data[k].text) + tokens.data[k].len;
      if (*after == '\n' && cut_newlines_) cut_newlines_->append() = static_cast<size_t>(after - t);
      *after = '\0';
    }
    dead = false;
  };
  auto push = [&](const ParmToken& tok) {
    tokens.append() = tok;
    first = tokens.nitems;
  };
  auto skip_comment = [&]() {  // p at '#': to its newline, or to the end
    const void* nl = std::memchr(t + p, '\n', size_ - p);
    const size_t at = p;
    p = nl ? static_cast<size_t>(static_cast<const char*>(nl) - t) : size_;
    skipped += p - at;
  };

  // The header, up to the "{": every byte but '{' and comments is header
  // text there.  A partial header at the end is dropped.
  for (;;) {
    char c = t[p];
    unsigned char k = class_of(c);
    if (k == kWordByte || (k == kSpecialByte && c != '{' && c != '#')) {
      size_t start = p;
      for (;;) {
        c = t[++p];
        k = class_of(c);
        if (k == kWordByte || (k == kSpecialByte && c != '{' && c != '#')) continue;
        break;
      }
      measure(p);
      if (!dead) tokens.append() = ParmToken{t + start, static_cast<int>(p - start)};
      continue;
    }
    if (k == kBlankByte) {
      p++;
      continue;
    }
    if (c == '#') {
      skip_comment();
      if (p == size_) break;
      continue;
    }
    if (c == '{') break;
    // NUL: the end of the text, or a NUL byte in the header
    if (p == size_) break;
    dead = true;
    p++;
  }
  if (p == size_) {
    // A header that the end of the text cuts short is dropped, once held.
    measure(p);
    pos_ = p;
    tokens.set_nitems(0);
    return false;
  }
  flush();
  push(kOpenToken);
  open_ = p;
  p++;

  // The body; braces nest, and the block ends at the "}" of depth 0.
  int depth = 1;
  // A one-byte token: the pending text begins after it.
  auto restart = [&](size_t at) {
    from = at;
    skipped = 0;
  };
  restart(p);
  for (;;) {
    char c = t[p];
    switch (class_of(c)) {
      case kWordByte: {
        size_t start = p;
        while (class_of(t[++p]) == kWordByte) {
        }
        measure(p);
        if (!dead) tokens.append() = ParmToken{t + start, static_cast<int>(p - start)};
        continue;
      }
      case kBlankByte:
        p++;
        continue;
      case kNulByte:
        if (p == size_) {
          measure(p);
          unclosed_pending(from);
        }
        dead = true;
        p++;
        continue;
      default:
        break;
    }
    switch (c) {
      case '#':
        skip_comment();
        if (p == size_) {
          measure(p);
          unclosed_pending(from);
        }
        // the newline ends the comment like a line: white space
        break;
      case '"': {
        flush();
        const size_t open = p + 1;
        const char* close = static_cast<const char*>(std::memchr(t + open, '"', size_ - open));
        const size_t end = close ? static_cast<size_t>(close - t) : size_;
        // The whole quoted text is held, NUL bytes and all.
        if (end - open > max_text_) parm_text_too_long(end - open);
        // The quoted text up to the end, as far as a C text reaches.
        if (!close) unclosed_block(t + open, opening_place().data);
        const char* nul = static_cast<const char*>(std::memchr(t + open, '\0', end - open));
        size_t len = (nul ? static_cast<size_t>(nul - t) : end) - open;
        t[end] = '\0';
        push(ParmToken{t + open, static_cast<int>(len)});
        p = end + 1;
        restart(p);
        break;
      }
      case '{':
        flush();
        if (depth == kMaxBlockDepth)
          MKEvent::user_input_err("extract_block", "Braces are nested deeper than %d levels\n",
                                  kMaxBlockDepth);
        depth++;
        push(kOpenToken);
        restart(++p);
        break;
      case '}':
        flush();
        push(kCloseToken);
        restart(++p);
        if (--depth == 0) {
          pos_ = p;
          return true;
        }
        break;
      case ',':
        flush();
        push(kCommaToken);
        restart(++p);
        break;
      default:  // '='
        flush();
        push(kEqualToken);
        restart(++p);
        break;
    }
  }
}

// The source manager: characters, coordinates, look-ahead and push-back.
#include "kdsrc.h"

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "kderr.h"
#include "kdlang.h"
#include "kdmem.h"
#include "kdstream.h"

kdsrcmngr_record kdsrcmngr;

// Located messages echo their source line through the source side;
// installing the echo here links it in with the manager.
namespace {
const bool echo_installed = (kderr_echo_source_line = kdsrc_echo_line, true);
}  // namespace

namespace {

constexpr int kStaticSize = 8;
short static_chars[kStaticSize];
kdsource_index static_coords[kStaticSize];
bool static_taken = false;

// The copy that a read error cut short, and the errno of that read.
FILE* cut_copy = nullptr;
int cut_copy_error = 0;

int read_char() {
  kdsrcmngr_record& s = kdsrcmngr;
  if (s.infile) {
    // The program never waits for input with message lines held.
    if (s.is_waiting_input) kdstream_flush();
    int c = kdsrc_getc(s.infile);
    if (c == EOF) kdsrc_input_ended();
    return c;
  }
  if (!s.string) return -1;
  if (s.string_pos >= 0 && s.string[s.string_pos] == '\0') return -1;
  s.string_pos++;
  unsigned char c = static_cast<unsigned char>(s.string[s.string_pos]);
  return c ? c : -1;
}

kdsource_index advanced(kdsource_index at, int previous) {
  kdsrc_count_past(previous, at.line, at.column);
  return at;
}

// Makes the buffer hold at least `need` entries, keeping its contents.
void reserve(int need) {
  kdsrcmngr_record& s = kdsrcmngr;
  if (need <= s.bufsize) return;
  if (!s.buffer && !static_taken && need <= kStaticSize) {
    static_taken = true;
    s.buffer = static_chars;
    s.bufcoords = static_coords;
    s.bufsize = kStaticSize;
    return;
  }
  int size = s.bufsize ? s.bufsize : kStaticSize;
  while (size < need) size *= 2;
  // The buffer lives as long as the source: never logged in a signature.
  short* chars = static_cast<short*>(kdrun_alloc(static_cast<size_t>(size), sizeof(short)));
  kdsource_index* coords =
      static_cast<kdsource_index*>(kdrun_alloc(static_cast<size_t>(size), sizeof(kdsource_index)));
  if (s.buffer) {
    memcpy(chars, s.buffer, sizeof(short) * static_cast<size_t>(s.bufsize));
    memcpy(coords, s.bufcoords, sizeof(kdsource_index) * static_cast<size_t>(s.bufsize));
    if (s.buffer == static_chars) {
      static_taken = false;
    } else {
      kdrun_free(s.buffer);
      kdrun_free(s.bufcoords);
    }
  }
  s.buffer = chars;
  s.bufcoords = coords;
  s.bufsize = size;
}

void release_buffer() {
  kdsrcmngr_record& s = kdsrcmngr;
  if (s.buffer == static_chars) {
    static_taken = false;
  } else if (s.buffer) {
    kdrun_free(s.buffer);
    kdrun_free(s.bufcoords);
  }
  s.buffer = nullptr;
  s.bufcoords = nullptr;
  s.bufsize = 0;
}

void take_from_buffer(int index) {
  kdsrcmngr_record& s = kdsrcmngr;
  s.current_char = s.buffer[index];
  s.source_name = s.bufcoords[index].file_name;
  s.line = s.bufcoords[index].line;
  s.column = s.bufcoords[index].column;
}

// Starts the buffer with the current character at index 0.
void start_buffer() {
  kdsrcmngr_record& s = kdsrcmngr;
  reserve(1);
  s.buffer[0] = s.current_char;
  s.bufcoords[0] = {s.source_name, s.line, s.column};
  s.labufindex = s.bufindex = s.bufused = 0;
  s.has_buffer = true;
}

}  // namespace

void kdsrc_mngr(int code, FILE* stream, const char* name) {
  kdsrcmngr_record& s = kdsrcmngr;
  if (code == KD_BEGIN) {
    kdsrc_echo_forget();
    release_buffer();
    s.infile = stream;
    s.source_name = stream ? name : "<string>";
    s.string = stream ? nullptr : name;
    s.string_pos = -1;
    struct stat st;
    s.is_waiting_input = stream && !(fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode));
    s.read_error = 0;
    s.end_error = stream && stream == cut_copy ? cut_copy_error : 0;
    cut_copy = nullptr;
    cut_copy_error = 0;
    s.line = s.column = 0;
    s.previous_char = -1;
    s.current_char = '\n';
    s.labufindex = s.bufindex = s.bufused = 0;
    s.has_buffer = false;
  } else if (code == KD_END) {
    kdsrc_echo_forget();
    release_buffer();
    s.has_buffer = false;
    // The name and the stream belong to the caller, who may free them as
    // soon as the source ends.
    s.infile = nullptr;
    s.source_name = nullptr;
    s.string = nullptr;
  }
}

int kdsrc_stream_error(FILE* stream) {
  if (!ferror(stream)) return 0;
  return errno != 0 ? errno : EIO;
}

void kdsrc_input_ended() {
  kdsrcmngr_record& s = kdsrcmngr;
  if (s.read_error == 0 && s.infile) {
    s.read_error = kdsrc_stream_error(s.infile);
    if (s.read_error == 0) s.read_error = s.end_error;
  }
}

void kdsrc_copy_is_cut(FILE* copy, int err) {
  cut_copy = err != 0 ? copy : nullptr;
  cut_copy_error = err;
}

int kdsrc_getc(FILE* stream) {
  for (;;) {
    errno = 0;
    int c = getc_unlocked(stream);
    if (c != EOF || !ferror(stream) || (errno != EAGAIN && errno != EWOULDBLOCK)) return c;
    // A descriptor left non-blocking had no byte ready: that is no read
    // error, the input goes on when the writer writes again.
    clearerr(stream);
    pollfd ready = {fileno(stream), POLLIN, 0};
    while (poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
  }
}

int kdsrc_copy_stream(FILE* from, FILE* to) {
  for (int c; (c = kdsrc_getc(from)) != EOF;) putc(c, to);
  return kdsrc_stream_error(from);
}

void kdsrc_report_read_error(const char* me, const char* name, int err) {
  fprintf(kdstderr, "%s: Cannot read ", me);
  errno = err;
  kdperror(name);
}

int kdnext_char_slow() {
  kdsrcmngr_record& s = kdsrcmngr;
  s.previous_char = s.current_char;
  if (s.has_buffer) {
    if (s.bufindex < s.bufused) {
      take_from_buffer(++s.bufindex);
      return s.current_char;
    }
    s.has_buffer = false;
  }
  kdsrc_count_past(s.previous_char, s.line, s.column);
  s.current_char = static_cast<short>(read_char());
  return s.current_char;
}

int kdlafirst_char() {
  kdsrcmngr_record& s = kdsrcmngr;
  if (s.has_buffer)
    s.labufindex = s.bufindex;
  else
    start_buffer();
  return kdlanext_char();
}

int kdlanext_char() {
  kdsrcmngr_record& s = kdsrcmngr;
  if (s.labufindex == s.bufused) {
    reserve(s.bufused + 2);
    kdsource_index at = advanced(s.bufcoords[s.bufused], s.buffer[s.bufused]);
    s.bufused++;
    s.buffer[s.bufused] = static_cast<short>(read_char());
    s.bufcoords[s.bufused] = at;
  }
  return s.buffer[++s.labufindex];
}

int kdlaback(int n) {
  kdsrcmngr.labufindex -= n;
  return kdsrcmngr.labufindex;
}

void kdX(int ch) {
  kdsrcmngr_record& s = kdsrcmngr;
  if (!s.has_buffer) start_buffer();
  if (s.bufindex == 0) {
    reserve(s.bufused + 2);
    memmove(s.buffer + 1, s.buffer, sizeof(short) * static_cast<size_t>(s.bufused + 1));
    memmove(s.bufcoords + 1, s.bufcoords, sizeof(kdsource_index) * static_cast<size_t>(s.bufused + 1));
    s.bufused++;
  } else {
    s.bufindex--;
    s.bufcoords[s.bufindex] = s.bufcoords[s.bufindex + 1];
  }
  // The inserted character takes the coordinates of the one it precedes.
  s.buffer[s.bufindex] = static_cast<short>(ch);
  s.labufindex = s.bufindex;
  take_from_buffer(s.bufindex);
}

void kdsrcpush(int previous_char, const char* text, const char* source_name, int line, int column) {
  kdsrcmngr_record& s = kdsrcmngr;
  int length = static_cast<int>(strlen(text));
  if (!s.has_buffer) start_buffer();
  // Layout after the push: the text, the current character, the rest of the
  // buffer that was not consumed yet.
  int tail = s.bufused - s.bufindex + 1;
  reserve(length + tail);
  memmove(s.buffer + length, s.buffer + s.bufindex, sizeof(short) * static_cast<size_t>(tail));
  memmove(s.bufcoords + length, s.bufcoords + s.bufindex,
          sizeof(kdsource_index) * static_cast<size_t>(tail));
  kdsource_index at = {source_name, line, column};
  for (int k = 0; k < length; k++) {
    s.buffer[k] = static_cast<unsigned char>(text[k]);
    s.bufcoords[k] = at;
    at = advanced(at, s.buffer[k]);
  }
  s.bufindex = s.labufindex = 0;
  s.bufused = length + tail - 1;
  s.has_buffer = true;
  take_from_buffer(0);
  s.previous_char = static_cast<short>(previous_char);
}

void kdsrc_save(kdsrcmngr_record* saved) {
  kdsrcmngr_record& s = kdsrcmngr;
  *saved = s;
  // The look-ahead buffer goes with the saved source: the next one starts
  // without one.
  s.buffer = nullptr;
  s.bufcoords = nullptr;
  s.bufsize = 0;
  s.has_buffer = false;
}

void kdsrc_restore(const kdsrcmngr_record* saved) {
  release_buffer();
  kdsrcmngr = *saved;
}

void kdsrc_discard(kdsrcmngr_record* saved) {
  if (saved->buffer == static_chars) {
    static_taken = false;
  } else if (saved->buffer) {
    kdrun_free(saved->buffer);
    kdrun_free(saved->bufcoords);
  }
  saved->buffer = nullptr;
  saved->bufcoords = nullptr;
  saved->bufsize = 0;
}

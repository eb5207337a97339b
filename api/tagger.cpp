// tagger.cpp: the tagger program.  Loads a model directory and a feature
// dictionary, then answers every line of standard input with its best
// classes, "name:probability " each, best first.
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "MKutil_mem.h"
#include "Morka_api.h"
#include "loadfeats.h"
#include "tagger_input.h"
#include "tagger_options.h"
#include "tagger_output.h"

namespace {

// Standard input is read in blocks of this size (tagger_input.h cuts them
// into lines, of any length).
constexpr size_t kReadBlock = size_t{1} << 16;

struct Model {
  MorkaModelAPI morka;
  HBKHashTable feats2ind = nullptr;
  int nbest = 0;
};

// What the run keeps to its end.  The program exits without freeing it;
// held here it stays reachable until then, so that a leak checker reports
// only what is really lost.  The stores are volatile: nothing reads them,
// and the compiler must not drop them.
struct Kept {
  Model* volatile model = nullptr;
  double* volatile outs = nullptr;
  int* volatile idxs = nullptr;
} kept;

// A write to `stream` failed (a full disk, a closed descriptor): the answers
// are incomplete, so the run ends with status 1 and says which stream.
[[noreturn]] void output_failed(const char* stream, int err) {
  std::fprintf(stderr, "tagger: cannot write %s: %s\n", stream,
               err ? std::strerror(err) : "write error");
  std::exit(1);
}

// Writes the n bytes of text to standard output; a short write ends the run.
void put_stdout(const char* text, size_t n) {
  errno = 0;
  if (std::fwrite(text, 1, n, stdout) != n) output_failed("standard output", errno);
}

// Flushes and closes standard output at the end of the run: buffered
// answers not yet written may still fail there.  The status follows the
// answers alone: a standard error that cannot be written (closed, or on a
// full device) loses only the traces and timings, and leaves nowhere to
// tell.
void finish_streams() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) output_failed("standard output", errno);
  if (std::fclose(stdout) != 0) output_failed("standard output", errno);
}

// Microseconds from x2 to the later time x1.
long long timediff(const timeval& x1, const timeval& x2) {
  return (static_cast<long long>(x1.tv_sec) - x2.tv_sec) * 1000000LL + (x1.tv_usec - x2.tv_usec);
}

}  // namespace

int main(int argc, char** argv) {
  TaggerOptions opt = decode_tagger_options(argc, argv);
  static char block[kReadBlock];
  timeval start, end;
  gettimeofday(&start, nullptr);
  Model* mdl = kept.model = new Model;
  {
    // The model's load blocks, released once its index is built, hold the
    // dictionary: memory already written rather than fresh pages.
    LoadArena::ReuseScope reuse;
    mdl->morka.load_mdl_parms(opt.model);
    mdl->feats2ind = LoadFeats(opt.dict, 0);
  }
  gettimeofday(&end, nullptr);
  if (opt.verbose) std::fprintf(stderr, "Loading Time %f secs\n", timediff(end, start) / 1000000.0);

  const int nfiers = mdl->morka.get_nfiers();
  double* outs = kept.outs = new double[nfiers > 0 ? nfiers : 1];
  int* idxs = kept.idxs = new int[nfiers > 0 ? nfiers : 1];
  const int k = nfiers > opt.nbest ? opt.nbest : nfiers;
  int tot = 0;
  long long diff = 0;
  std::string line;  // one answer line, written at once
  TaggerInput input(mdl->feats2ind);
  // The decoding time of a line covers the building of its features and
  // its scoring: the clock runs while its bytes are taken, from the first
  // on, and stops while the next block is awaited.
  long long line_time = 0;
  bool timing = false;
  auto clock_on = [&] {
    if (timing) return;
    gettimeofday(&start, nullptr);
    timing = true;
  };
  auto clock_off = [&] {
    if (!timing) return;
    gettimeofday(&end, nullptr);
    line_time += timediff(end, start);
    timing = false;
  };
  auto answer = [&] {
    if (input.eos()) {
      static const char kEos[] = "...EOS...\n";
      put_stdout(kEos, sizeof kEos - 1);
    } else {
      clock_on();
      // Only the k printed places of the ranking are worked out.
      mdl->morka.test_samp_nbest(input.numbers().data, input.count(), k, outs, idxs);
      clock_off();
      diff += line_time;
      tot++;
      line.clear();
      for (int i = 0; i < k; i++) append_class_score(line, mdl->morka.classifier_name(idxs[i]), outs[i]);
      line += '\n';
      put_stdout(line.data(), line.size());
    }
    line_time = 0;
    timing = false;
    clock_on();  // the next line's bytes are taken from here on
  };
  int read_error = 0;
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    // A standard input left non-blocking had no byte ready: the input goes
    // on when the writer writes again.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready = {STDIN_FILENO, POLLIN, 0};
      while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
      }
      continue;
    }
    // A read error ends the input, and the run fails: the lines answered
    // stay, the line it cuts short is not answered (only lines read whole
    // are).
    if (got < 0) {
      read_error = errno;
      break;
    }
    clock_on();
    if (got == 0) {
      input.finish(answer);
      break;
    }
    input.take(block, static_cast<size_t>(got), answer);
    clock_off();
  }
  if (opt.verbose)
    std::fprintf(stderr, "Total instances: %d\n Total time: %lld, Average Decoding Time %f ms per instance\n",
                 tot, diff, diff / (tot * 1000.0));
  finish_streams();
  if (read_error != 0) {
    std::fprintf(stderr, "tagger: cannot read standard input: %s\n", std::strerror(read_error));
    return 1;
  }
  return 0;
}

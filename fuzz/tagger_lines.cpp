// tagger_lines.cpp: the tagger's answer to input lines, with the example
// model and dictionary (examples/tagger) loaded once.  The input is taken
// as the tagger takes standard input (tagger_input.h), in blocks whose
// sizes the first byte picks (1 to 256 bytes, or the tagger's own 64 KiB),
// and each line's features are scored and ranked, with every number of
// best places from one to all classifiers.  The features of every line are
// checked against those of the whole line, cut as the line reader cuts it
// (without the CR of a CR LF end; a NUL byte a byte of its word, given to
// the builder of C texts as a byte that the dictionary holds nowhere): a
// difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Morka_api.h"
#include "MKutil_event.h"
#include "fuzz_support.h"
#include "loadfeats.h"
#include "tagger_input.h"

namespace {

MorkaModelAPI* model = nullptr;
HBKHashTable feats = nullptr;

// The answer of a whole line: "...EOS..." (true), or its features.
bool whole_line(std::string line, bool has_newline, Mvec<int>& out) {
  std::string text = line;
  if (has_newline && !text.empty() && text.back() == '\r') text.pop_back();
  if (text.find("...EOS...") != std::string::npos) return true;
  for (char& c : text)
    if (c == '\0') c = '\x01';
  out.set_nitems(0);
  GenerateUptoTrigrams(&text[0], feats, out);
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  model = new MorkaModelAPI;
  model->load_mdl_parms(fuzz_source_path("examples/tagger/model").c_str());
  feats = LoadFeats(fuzz_source_path("examples/tagger/dict.txt").c_str(), 0);
  MKEvent::tracefile = nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t block = data[0] == 255 ? size_t{1} << 16 : size_t{1} + data[0];
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;
  fuzz_run([&] {
    const int nfiers = model->get_nfiers();
    std::vector<double> outs(nfiers > 0 ? nfiers : 1);
    std::vector<int> idxs(nfiers > 0 ? nfiers : 1);
    int nbest = 1;
    TaggerInput input(feats);
    Mvec<int> want;
    size_t line_start = 0;  // where the line being answered begins in text
    auto answer = [&] {
      const void* nl = memchr(text + line_start, '\n', n - line_start);
      const size_t line_end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text) : n;
      const bool eos = whole_line(std::string(text + line_start, line_end - line_start), nl != nullptr, want);
      line_start = nl ? line_end + 1 : n;
      if (eos != input.eos() ||
          (!eos && (input.count() != want.nitems ||
                    (want.nitems > 0 &&
                     memcmp(input.numbers().data, want.data, sizeof(int) * static_cast<size_t>(want.nitems)) != 0)))) {
        fprintf(stderr, "tagger_lines: the line before byte %zu has other features in blocks of %zu\n", line_start,
                block);
        abort();
      }
      if (eos) return;
      int k = nbest < nfiers ? nbest : nfiers;
      model->test_samp_nbest(input.numbers().data, input.count(), k, outs.data(), idxs.data());
      for (int i = 0; i < k; i++) (void)model->classifier_name(idxs[i]);
      nbest = nbest % (nfiers > 0 ? nfiers : 1) + 1;
    };
    for (size_t at = 0; at < n; at += block) input.take(text + at, n - at < block ? n - at : block, answer);
    input.finish(answer);
    if (line_start != n) {
      fprintf(stderr, "tagger_lines: answers ended at byte %zu of %zu\n", line_start, n);
      abort();
    }
  });
  return 0;
}

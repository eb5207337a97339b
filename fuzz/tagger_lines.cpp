// tagger_lines.cpp: the tagger's answer to input lines, with the example
// model and dictionary (examples/tagger) loaded once: each line of the input
// (cut at newlines, as fgets with the tagger's buffer would give it) has its
// n-gram features looked up and is scored and ranked, with every number of
// best places from one to all classifiers.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Morka_api.h"
#include "MKutil_event.h"
#include "fuzz_support.h"
#include "loadfeats.h"

namespace {

MorkaModelAPI* model = nullptr;
HBKHashTable feats = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  model = new MorkaModelAPI;
  model->load_mdl_parms(fuzz_source_path("examples/tagger/model").c_str());
  feats = LoadFeats(fuzz_source_path("examples/tagger/dict.txt").c_str(), 0);
  MKEvent::tracefile = nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_run([&] {
    const int nfiers = model->get_nfiers();
    std::vector<double> outs(nfiers > 0 ? nfiers : 1);
    std::vector<int> idxs(nfiers > 0 ? nfiers : 1);
    Mvec<int> indstr;
    int nbest = 1;
    for (size_t at = 0; at < size;) {
      const void* nl = memchr(data + at, '\n', size - at);
      size_t len = nl ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - (data + at)) + 1 : size - at;
      std::string line(reinterpret_cast<const char*>(data + at), len);
      at += len;
      if (strstr(line.c_str(), "...EOS...")) continue;
      indstr.set_nitems(0);
      int n = GenerateUptoTrigrams(&line[0], feats, indstr);
      int k = nbest < nfiers ? nbest : nfiers;
      model->test_samp_nbest(indstr.data, n, k, outs.data(), idxs.data());
      for (int i = 0; i < k; i++) (void)model->classifier_name(idxs[i]);
      nbest = nbest % (nfiers > 0 ? nfiers : 1) + 1;
    }
  });
  return 0;
}

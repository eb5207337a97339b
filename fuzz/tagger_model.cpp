// tagger_model.cpp: the tagger's loading of a whole model directory
// (MorkaModelAPI::load_mdl_parms: the parameter files, the vector files in
// text and binary, the data-field files plain and gzip), then the scoring of
// a few samples with the model loaded.  A load error ends the tagger with
// status 1: that road returns here through fuzz_run.
//
// The input is the directory, one file after the other:
//
//   <text of morka.parm>
//   %%% <name>[ gzip]
//   <bytes of the file>
//   %%% <name>
//   ...
//
// A marker is a line that begins with "%%% "; the bytes of a file run up to
// the newline before the next marker.  A name keeps only the characters
// [A-Za-z0-9._-] (at most 64).  "gzip" after it writes the file compressed,
// so that mutations of its plain bytes reach the reader through zlib as a
// sound stream; without it the bytes are written as they are, so that a
// gzip stream carried in the input reaches the reader with whatever damage
// mutations did to it (a bad header or check, a stream cut short, bytes
// after its end).  A file named twice keeps the last one.
// fuzz/pack_model.sh packs a directory in this form, either way.
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Morka_api.h"
#include "MKutil_event.h"
#include "fuzz_support.h"

namespace {

const char kMarker[] = "%%% ";
constexpr size_t kMarkerLength = sizeof kMarker - 1;
constexpr size_t kMaxName = 64;

struct File {
  std::string name;
  bool gzip = false;
  std::string bytes;
};

// The files of the input, in order.
std::vector<File> unpack(const uint8_t* data, size_t size) {
  std::vector<File> files(1);
  files[0].name = "morka.parm";
  const char* text = reinterpret_cast<const char*>(data);
  size_t at = 0;
  for (;;) {
    // The next marker at the start of a line from `at`.
    size_t marker = std::string::npos;
    for (size_t p = at; p + kMarkerLength <= size; p++)
      if ((p == 0 || text[p - 1] == '\n') && memcmp(text + p, kMarker, kMarkerLength) == 0) {
        marker = p;
        break;
      }
    size_t end = marker == std::string::npos ? size : marker;
    // The newline before a marker belongs to it, not to the file.
    size_t body_end = marker != std::string::npos && end > at ? end - 1 : end;
    files.back().bytes.assign(text + at, body_end - at);
    if (marker == std::string::npos) break;
    size_t line_end = marker + kMarkerLength;
    while (line_end < size && text[line_end] != '\n') line_end++;
    std::string header(text + marker + kMarkerLength, line_end - marker - kMarkerLength);
    File f;
    size_t blank = header.find(' ');
    f.gzip = blank != std::string::npos && header.compare(blank + 1, std::string::npos, "gzip") == 0;
    for (char c : header.substr(0, blank))
      if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-') &&
          f.name.size() < kMaxName)
        f.name += c;
    if (f.name.empty() || f.name == "." || f.name == "..") f.name = "unnamed";
    files.push_back(f);
    at = line_end < size ? line_end + 1 : size;
  }
  return files;
}

std::string gzip(const std::string& bytes) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) abort();
  std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string model_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  model_dir = fuzz_temp_dir() + "/model";
  if (mkdir(model_dir.c_str(), 0700) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_clear_dir(model_dir);
  for (const File& f : unpack(data, size)) {
    std::string bytes = f.gzip ? gzip(f.bytes) : f.bytes;
    fuzz_write_file("model/" + f.name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  fuzz_run([&] {
    MorkaModelAPI* model = new MorkaModelAPI;
    model->load_mdl_parms(model_dir.c_str());
    MKEvent::tracefile = nullptr;
    const int nfiers = model->get_nfiers();
    std::vector<double> outs(nfiers > 0 ? nfiers : 1);
    std::vector<int> idxs(nfiers > 0 ? nfiers : 1);
    const std::vector<std::vector<int>> samples = {{}, {0}, {3, 7}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 90},
                                                   {2147483647}};
    for (const std::vector<int>& s : samples) {
      model->test_samp(s.data(), static_cast<int>(s.size()), outs.data(), idxs.data());
      model->test_samp_nbest(s.data(), static_cast<int>(s.size()), 1, outs.data(), idxs.data());
    }
    for (int i = 0; i < nfiers; i++) (void)model->classifier_name(i);
    delete model;
  });
  return 0;
}

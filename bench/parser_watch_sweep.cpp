// The reading of a sentence past -mis against the reading that keeps it
// whole, over many more generated inputs than the input layer's test reads
// (tests/support/watch_compare.h): seeds from 3,001 (the test reads 1 to
// 3,000) up, 200,000 by default or the count given as the first argument.
// Prints the seeds read per language, those whose readings differ (the
// first five in full, as the shell lines that replay them) and the time;
// the status is 1 when any differ.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "watch_compare.h"

int main(int argc, char** argv) {
  const unsigned long count = argc > 1 ? strtoul(argv[1], nullptr, 10) : 200000;
  kdearley_install_hooks();
  std::string scratch = watch_compare::scratch_folder("/tmp/") + "watch_sweep_XXXXXX";
  char* path = &scratch[0];
  const int fd = mkstemp(path);
  if (fd < 0) {
    perror("watch_sweep: scratch file");
    return 2;
  }
  close(fd);
  const auto start = std::chrono::steady_clock::now();
  unsigned long read[3] = {0, 0, 0}, differ[3] = {0, 0, 0}, shown = 0;
  for (uint64_t seed = 3001; seed < 3001 + count; seed++) {
    const watch_compare::input in = watch_compare::generate(seed);
    const watch_compare::reading watched = watch_compare::read(in, path, true);
    const watch_compare::reading whole = watch_compare::read(in, path, false);
    read[in.lang]++;
    if (watched.messages == whole.messages && watched.status == whole.status && watched.parsed == whole.parsed)
      continue;
    differ[in.lang]++;
    if (shown++ < 5)
      printf("seed %lu: %s\n--- whole reading, status %d:\n%s%s--- past the bound, status %d:\n%s%s\n",
             static_cast<unsigned long>(seed), watch_compare::replay(in).c_str(), whole.status,
             whole.messages.c_str(), whole.parsed.c_str(), watched.status, watched.messages.c_str(),
             watched.parsed.c_str());
  }
  remove(path);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("seeds %lu to %lu, %.1f s\n", 3001ul, 3000ul + count, seconds);
  const char* names[] = {"unfolded DAGs", "sentence DAGs", "plain sequences"};
  for (int k = 0; k < 3; k++) printf("  %-16s %7lu read, %lu told otherwise\n", names[k], read[k], differ[k]);
  return differ[0] + differ[1] + differ[2] ? 1 : 0;
}

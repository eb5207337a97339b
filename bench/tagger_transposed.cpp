// The tagger's inverted index at the size of a large model: 5,000 rows
// (classifiers) over 500,000 features with 2,000,000 stored weights (400 per
// row), queried with inputs of 75 features.  Two feature distributions: a
// uniform one, and a Zipf one (exponent 1, ranks shuffled over the feature
// numbers) as the n-gram features of text give, where inputs hit the long
// columns of frequent features.
//
// For each distribution it prints the build time of the index (store,
// method merge, no compaction) with the process's peak resident memory during
// the build, then products per second of the three sparse methods (add,
// merge, list), of the dense product, and of a hand-written feature-major
// dense accumulation over flat arrays (the floor: one pass over the touched
// columns into a float accumulator per row; the same loop over the index's own
// columns shows the cost of their scattered storage), with the ratio
// merge / floor.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "MKutil_transposer.h"

namespace {

constexpr int kRows = 5000;
constexpr int kFeatures = 500000;
constexpr int kPerRow = 400;  // 2,000,000 weights
constexpr int kInputFeatures = 75;
constexpr int kInputs = 2000;

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long status_kb(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long v = -1;
  size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0) v = std::atol(line + n);
  std::fclose(f);
  return v;
}

void reset_peak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// Draws feature numbers: uniform, or Zipf over shuffled ranks.
struct FeatureSource {
  bool zipf;
  std::vector<double> cdf;
  std::vector<int> feature_of_rank;
  std::mt19937_64 rng;

  FeatureSource(bool z, unsigned seed) : zipf(z), rng(seed) {
    if (!zipf) return;
    cdf.resize(kFeatures);
    double s = 0;
    for (int r = 0; r < kFeatures; r++) cdf[r] = (s += 1.0 / (r + 1));
    for (double& c : cdf) c /= s;
    feature_of_rank.resize(kFeatures);
    for (int r = 0; r < kFeatures; r++) feature_of_rank[r] = r;
    std::shuffle(feature_of_rank.begin(), feature_of_rank.end(), std::mt19937(seed + 1));
  }
  int draw() {
    if (!zipf) return static_cast<int>(rng() % kFeatures);
    double u = std::uniform_real_distribution<double>(0, 1)(rng);
    size_t r = std::lower_bound(cdf.begin(), cdf.end(), u) - cdf.begin();
    return feature_of_rank[std::min<size_t>(r, kFeatures - 1)];
  }
  // n distinct features, ascending.
  std::vector<int> distinct(int n) {
    std::vector<char> seen(kFeatures, 0);
    std::vector<int> out;
    while (static_cast<int>(out.size()) < n) {
      int f = draw();
      if (!seen[f]) {
        seen[f] = 1;
        out.push_back(f);
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

float weight(std::mt19937_64& rng) {
  return std::ldexp(static_cast<float>(static_cast<int>(rng() % 2001) - 1000) / 1000.0f,
                    static_cast<int>(rng() % 5) - 2);
}

// The floor: feature-major flat arrays and one float accumulator per row.
struct FlatIndex {
  std::vector<int> start, rows;
  std::vector<float> vals;
};

void run(bool zipf) {
  std::printf("-- %s features\n", zipf ? "Zipf" : "uniform");
  FeatureSource src(zipf, zipf ? 11 : 7);
  std::mt19937_64 wrng(5);
  Mvec<TableValIdx> rows;
  rows.set_nitems(kRows);
  std::vector<std::vector<int>> feats(kRows);
  std::vector<std::vector<float>> ws(kRows);
  for (int r = 0; r < kRows; r++) {
    feats[r] = src.distinct(kPerRow);
    TableValIdx& t = rows[r];
    t.set_nitems(kPerRow);
    for (int k = 0; k < kPerRow; k++) {
      float w = weight(wrng);
      ws[r].push_back(w);
      t.data[k] = ElemValIdx{feats[r][k], w};
    }
  }
  // Flat copy for the floor, built before the rows are consumed.
  FlatIndex flat;
  flat.start.assign(kFeatures + 1, 0);
  for (int r = 0; r < kRows; r++)
    for (int f : feats[r]) flat.start[f + 1]++;
  for (int f = 0; f < kFeatures; f++) flat.start[f + 1] += flat.start[f];
  flat.rows.resize(flat.start[kFeatures]);
  flat.vals.resize(flat.start[kFeatures]);
  {
    std::vector<int> fill(flat.start.begin(), flat.start.end() - 1);
    for (int r = 0; r < kRows; r++)
      for (int k = 0; k < kPerRow; k++) {
        int p = fill[feats[r][k]]++;
        flat.rows[p] = r;
        flat.vals[p] = ws[r][k];
      }
  }
  feats.clear();
  feats.shrink_to_fit();
  ws.clear();
  ws.shrink_to_fit();

  std::vector<TableIdx> inputs(kInputs);
  long touched = 0;
  for (TableIdx& in : inputs) {
    for (int f : src.distinct(kInputFeatures)) {
      in.append().index = f;
      touched += flat.start[f + 1] - flat.start[f];
    }
  }

  MKEvent::tracefile = nullptr;
  long rss_before = status_kb("VmRSS:");
  reset_peak();
  TransposeMatrix<ElemValIdx, TableValIdx> index;
  double t0 = now_s();
  index.store(rows, false);
  double build = now_s() - t0;
  long peak = status_kb("VmHWM:"), rss_after = status_kb("VmRSS:");
  std::printf("build: %.3f s; resident memory %ld MB before, %ld MB peak during the build, %ld MB after "
              "(the rows are released as they are entered)\n",
              build, rss_before / 1024, peak / 1024, rss_after / 1024);
  std::printf("touched column entries per input: %.0f on average\n", static_cast<double>(touched) / kInputs);

  double check = 0;
  auto rate = [&](const char* name, int repeat, auto product) {
    double start = now_s();
    for (int k = 0; k < repeat; k++) product(inputs[k % kInputs]);
    double per_s = repeat / (now_s() - start);
    std::printf("%-28s %12.0f products/s\n", name, per_s);
    return per_s;
  };
  TableValIdx out;
  TableVal dense;
  int reps = zipf ? 20000 : 200000;
  index.method = tmul_add;
  rate("sparse, add method", reps / 4, [&](const TableIdx& in) {
    index.transpose_product_add(in, out);
    check += out.nitems;
  });
  index.method = tmul_merge;
  double merge = rate("sparse, merge method", reps, [&](const TableIdx& in) {
    index.transpose_product_add(in, out);
    check += out.nitems;
  });
  index.method = tmul_list;
  rate("sparse, list method", reps / 20, [&](const TableIdx& in) {
    index.transpose_product_add(in, out);
    check += out.nitems;
  });
  rate("dense product", reps / 4, [&](const TableIdx& in) {
    index.transpose_product_add(in, dense);
    check += dense.data[0];
  });
  std::vector<float> y(kRows);
  double floor = rate("hand-written dense floor", reps, [&](const TableIdx& in) {
    std::memset(y.data(), 0, sizeof(float) * kRows);
    for (int k = 0; k < in.nitems; k++) {
      int f = in.data[k].index;
      for (int p = flat.start[f]; p < flat.start[f + 1]; p++)
        y[flat.rows[p]] = static_cast<float>(y[flat.rows[p]] + static_cast<double>(flat.vals[p]));
    }
    check += y[0];
  });
  rate("floor over the index columns", reps, [&](const TableIdx& in) {
    std::memset(y.data(), 0, sizeof(float) * kRows);
    for (int k = in.nitems - 1; k >= 0; k--) {
      const ColumnEntries<ElemValIdx> col = index.column(in.data[k].index);
      for (int p = 0; p < col.nitems; p++)
        y[col.data[p].index] = static_cast<float>(y[col.data[p].index] + static_cast<double>(col.data[p].value));
    }
    check += y[0];
  });
  std::printf("merge method / floor: %.2fx the floor's time\n", floor / merge);
  std::printf("(checksum %g)\n", check);
}

}  // namespace

int main() {
  run(false);
  run(true);
  return 0;
}

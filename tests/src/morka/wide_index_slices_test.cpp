// Slices of a data set's transposed fields when a field's feature range is
// far wider than its samples: they span the field's whole column count.
#include <vector>

#include "MKdata_io.h"
#include "clf_test_support.h"

namespace {

class WideIndexSlices : public MKEventGuard {
 protected:
  void SetUp() override {
    MKEventGuard::SetUp();
    MKEvent::tracefile = nullptr;
  }
};

void set_samples(FieldData& field, const std::vector<std::vector<int>>& samples) {
  field.samples.set_nitems(static_cast<int>(samples.size()));
  field.nsamp = static_cast<int>(samples.size());
  for (size_t i = 0; i < samples.size(); i++) {
    TableIdx& t = field.samples[static_cast<int>(i)];
    t.set_nitems(static_cast<int>(samples[i].size()));
    for (size_t k = 0; k < samples[i].size(); k++) t[static_cast<int>(k)].index = samples[i][k];
  }
}

TEST_F(WideIndexSlices, SlicesSpanEveryColumnOfAField) {
  VecData data;
  data.copy_field_parms(Mvec<FieldParmList>(2));
  set_samples(data.fields[0], {{0, 100000}, {50000}, {7}});  // 100,001 columns
  set_samples(data.fields[1], {{1}, {3}, {}});               // 4 columns
  data.sample_count = 3;
  TransposerInt index;
  data.get_transposer(index, false);
  ASSERT_EQ(index.nitems, 2);
  EXPECT_EQ(index[0].ncolumns(), 100001);
  EXPECT_EQ(index[1].ncolumns(), 4);
  // The copy that transpose_store_ext makes of the whole set answers alike.
  VecData ext;
  Mvec<int> all(3);
  for (int i = 0; i < 3; i++) all[i] = i;
  data.transpose_store_ext(ext, all, tmul_merge);
  EXPECT_EQ(ext.fields[0].transposer.ncolumns(), 100001);
  // Both find the rows of a feature as the field's own index does.
  for (const TransposeMatrix<ElemIdx, TableIdx>* m :
       {&data.fields[0].transposer, &index[0], &ext.fields[0].transposer}) {
    TableIdx in;
    in.set_nitems(2);
    in[0].index = 7;
    in[1].index = 100000;
    TableValIdx out(true, false);
    m->transpose_product_add(in, out);
    ASSERT_EQ(out.nitems, 2);
    EXPECT_EQ(out[0].index, 0);
    EXPECT_EQ(out[1].index, 2);
  }

  Mvec<TableValIdx> slices;
  index.extract_slice(slices, 3, 1);  // features 1, 4, 7, ... below the count
  ASSERT_EQ(slices.nitems, 2);
  ASSERT_EQ(slices[0].nitems, 33334);
  EXPECT_EQ(slices[0][33333].index, 100000);
  ASSERT_EQ(slices[1].nitems, 1);
  EXPECT_EQ(slices[1][0].index, 1);
}

}  // namespace

// The multi-field types have one meaning across the library: the data-set
// functions take the same ActSampFieldList and TransposerInt that the
// per-field list headers define (the header-inclusion unit beside this file
// checks that all the headers compile together).
#include <gtest/gtest.h>

#include <type_traits>

#include "MKdata_active_set.h"
#include "MKdata_io.h"

namespace {

template <class T>
struct arg_of;
template <class C, class R, class A, class B>
struct arg_of<R (C::*)(A, B)> {
  using first = A;
};
template <class C, class R, class A, class B, class D>
struct arg_of<R (C::*)(A, B, D)> {
  using second = B;
};

TEST(OneNameOneType, DataSetsFillThePerFieldTypes) {
  static_assert(std::is_base_of<Mvec<TableValIdx>, ActSampFieldList>::value, "");
  static_assert(std::is_base_of<Mvec<TransposeMatrix<ElemIdx, TableIdx>>, TransposerInt>::value, "");
  static_assert(std::is_same<arg_of<decltype(&VecData::get_transposer)>::first, TransposerInt&>::value,
                "");
  static_assert(
      std::is_same<arg_of<decltype(&VecData::transpose_info)>::second, ActSampFieldList&>::value, "");
  // The list the data set fills carries the list's own operations.
  ActSampFieldList l(2, true);
  string_t text;
  l.info(text);
  EXPECT_STREQ(text.data, "Sparse Data with 0 features. Sparse Data with 0 features. ");
}

}  // namespace

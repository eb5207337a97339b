// Joins the test programs of the parser's input and Earley layers: installs
// the driver's hooks once before any test, as the parser program does at
// start-up, so that a test may run the readers, the parse entry or a whole
// input without the program's entry.
#include <gtest/gtest.h>

#include "kdearley_main.h"

namespace {

class ParserHooks : public testing::Environment {
 public:
  void SetUp() override { kdearley_install_hooks(); }
};

testing::Environment* const parser_hooks = testing::AddGlobalTestEnvironment(new ParserHooks);

}  // namespace

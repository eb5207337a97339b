// parser: Earley parsing of sentence DAGs with a compiled grammar.
#include "kdearley_main.h"

int main(int argc, char** argv) {
  kdtty_is_stderr = true;
  kdearley_main(argc, argv);
}

// parser: Earley parsing of sentence DAGs with a compiled grammar.
#include "kdearley_main.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdstream.h"

int main(int argc, char** argv) {
  kdmem_set_run_policy();
  kdtty_is_stderr = true;
  kdstream_hold_stdin();
  kdstderr = kdstream_open_stderr();
  kdstdout = kdstream_open_stdout();
  kdearley_main(argc, argv);
}

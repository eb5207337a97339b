// The parser's driver: streams, options and the run over the inputs.
#include "kdearley_main.h"

#include "kderr.h"

FILE* kdstdout = nullptr;
FILE* kdstderr = nullptr;
FILE* kdtty = nullptr;
bool kdverbosep = false;
bool kdtty_is_stderr = false;

void kdearley_main(int, char**) {
  if (!kdstdout) kdstdout = stdout;
  if (!kdstderr) kdstderr = stderr;
  kdtty = kdstderr;
  kdexit(0);
}

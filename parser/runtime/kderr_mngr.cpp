// Internal-error trap and exit.
#include "kderr.h"

#include <cstdlib>

#include "kdmem.h"

void kdtrap(const char* name, const char* activity) {
  fprintf(kdstderr ? kdstderr : stderr, "\nInternal system ERROR in \"%s\" during \"%s\".%c\n", name,
          activity, kdverbosep ? 7 : ' ');
  // A recovery that returns falls through to kdexit, so no path of kdtrap comes back to the code
  // that called it.
  if (kdtrap_recovery && mem_signature_mode) kdtrap_recovery(name, activity);
  kdexit(3);
}

void kdexit(int status) {
  fflush(nullptr);
  exit(status);
}

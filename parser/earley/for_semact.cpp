// The shared hook record and the installation of the semantic modules.
#include "for_semact.h"

for_semact_record for_semact = {};

void kdearley_set_for_semact() {
  // The module manager registers the modules and its own hooks here.
}

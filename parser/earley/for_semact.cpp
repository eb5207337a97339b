// The shared hook record and the installation of the semantic modules.
#include "for_semact.h"

#include "kdearley_recovery.h"
#include "kdsem_mngr.h"
#include "kdtime.h"
#include "output_semact.h"

for_semact_record for_semact = {};

void kdearley_set_for_semact() {
  // The recovery starts from its defaults; the manager and the modules'
  // registrations then set what they need.
  rcvr_spec = rcvr_spec_default;
  for_semact.timeout = kdexit_timeout;
  for_semact.vtimeout = kdexit_timeout;
  output_semact_registration = output_semact;
  kdsem_mngr_semact();
}

// for_semact.h: the hook record of the semantic modules.
//
// Every semantic module describes itself by filling a for_semact_record; the
// module manager keeps a copy per module and puts its own hooks into the
// shared record `for_semact`, which is all the driver and the parser see.
// A null hook is simply not called.
//
// The driver reads three slots: `usage` and `name` for the usage text, and
// `args_decode` for every option it does not know itself.
#pragma once

#include "kdmem.h"

struct for_semact_record {
  void (*open)();                  // at the start of an input
  void (*init)();                  // per sentence, before the pass
  void (*final)();                 // per sentence, after the pass
  void (*close)();                 // at the end of an input
  void (*reserved)();              // cleared by registration, -ns and -ptn
  void (*unused)();
  void (*timeout)(int signal);     // SIGALRM handler (real-time limit)
  void (*vtimeout)(int signal);    // SIGVTALRM handler (CPU-time limit)
  bool (*parse_predicate)();       // reserved
  void (*reserved_9)();
  void (*prod_hook)(int pij);      // after each stored instantiated production
  bool (*parse_constraint)();      // reserved
  bool (*pass)();                  // the semantic pass of one sentence
  int (*repair_choice)();          // chooses a repair
  bool (*error_range)(int state, int left, int right, int* out_left, int* out_right);
  const char* (*usage)();          // usage lines of the module options
  const char* (*name)();           // module name(s)
  // Decodes argv[*i] when it is a module option, advancing *i past any
  // argument it takes; answers whether it took the option.
  bool (*args_decode)(int* i, int argc, char** argv);
  int pass_count;                  // passes since the last final
  mem_signature signatures;        // the owner's memory signature
};

extern for_semact_record for_semact;

// Installs the semantic modules (dependency output, n-best, and the forest
// output when one is linked in) and the module manager's hooks in
// for_semact (kdsem_mngr.h).
void kdearley_set_for_semact();

// The hooks through which the readers reach the module manager's recovery;
// null until it installs them.  (main_parser belongs to the parse entry.)
#include "dag_readers.h"

void (*free_after_long_jmp)() = nullptr;
mem_signature parser_mem_signatures;

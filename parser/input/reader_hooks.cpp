// The hooks through which the readers reach the parse entry and the
// module manager's recovery; null until those are installed.
#include "dag_readers.h"

int (*main_parser)(int action) = nullptr;
void (*free_after_long_jmp)() = nullptr;
mem_signature parser_mem_signatures;

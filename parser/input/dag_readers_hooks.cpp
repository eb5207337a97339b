// The hooks through which the readers reach the parser and the module
// manager; null until the driver installs them.
#include "dag_readers.h"

int (*main_parser)(int action) = nullptr;
reader_signal_handler* reader_timeout_slot = nullptr;
reader_signal_handler* reader_vtimeout_slot = nullptr;
void (*free_after_long_jmp)() = nullptr;
mem_signature parser_mem_signatures;
void (*sentence_end_hook)() = nullptr;

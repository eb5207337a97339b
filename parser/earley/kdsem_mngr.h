// kdsem_mngr.h: the semantic-module manager and the module map (-m).
//
// The manager keeps a private hook record per module (registered once, at
// start-up) and puts its own hooks into for_semact; per sentence it runs the
// modules in the order the map writes:
//
//   n            the n-best module        u   the dependency output
//   E F S X d e f i p t w x               the forest output module, with that letter
//   + - r s      push / pop / rotate three / swap the saved forest states
//                (row 1, the forest before the modules, is never popped)
//   ( or ?       open a group that runs only when the last module succeeded
//   : or |       else-branch of the group; ) or ; closes it
//   /            the part up to the next "/" runs only after a time-out
//                inside the modules, once the forest is restored; a part
//                starting with "r" lets the interrupted module go on instead
//                (for at most one more second of CPU time)
//
// e.g. "nu" (n-best, then dependency lists), "n?u", "+n-x", "nu/x/".
//
// Failure road: a time-out, an exhausted memory or an internal error inside
// a sentence jumps back to the sentence loop (codes 1, 2, 3), which calls
// free_after_long_jmp: every block the sentence allocated and did not free,
// under any of the parser's, the manager's and the modules' signatures, is
// freed, and the registered statics read zero.  The fallback part of the
// map runs after the jump out of the signal handler, in the manager's own
// frame, never inside the handler.  Every sentence read, abandoned or not,
// ends with kdsem_mngr_sentence_end (the readers' sentence_end_hook): a
// sentence that did not reach the final sweep still gets the dependency
// output's two "...NEW..." lines when the map holds "u".  The manager's and
// the modules' logs are emptied there, not at the final sweep: the forest
// outlives the sweep with blocks that the modules' passes allocated.
#pragma once

// free_after_long_jmp and parser_mem_signatures belong to the readers, which
// call the one and make the other current after an abandon; the manager
// installs perform_free_after_long_jmp and allocates the signature at open.
#include "dag_readers.h"
#include "for_semact.h"

extern char output_sem_pass_arg;       // the output letter the map is running
extern const char* map_spec;           // -m text (default "n")
extern int cur_spec;                   // map letter being run; 1 while the parser runs

// The output module's registration, when one is linked in (null: none).
extern void (*output_semact_registration)();

void kdsem_mngr_semact();
void raz_for_semact();
bool kdsem_mngr_args_decode(int* i, int argc, char** argv);
const char* kdsem_mngr_args_usage();
const char* kdsem_mngr_ME();
void kdsem_mngr_open();
void kdsem_mngr_close();
// The open and close of an input that runs no module (-ns, -ptn): only the
// sentences' memory protection and recovery, so that a time-out, an
// exhausted memory or an internal error abandons its sentence there too.
void kdsem_mngr_protection_open();
void kdsem_mngr_protection_close();
void kdsem_mngr_init();
bool kdsem_mngr_sem_pass();
void kdsem_mngr_final();
// The readers' sentence-end hook, for every sentence read (dag_readers.h).
void kdsem_mngr_sentence_end();
void timeout_mngr(int signal);
void perform_free_after_long_jmp();
const char* get_cur_sem_name();
// Depth of the saved forest states (0 when the sentence has no root).
int kdsem_mngr_status_depth();

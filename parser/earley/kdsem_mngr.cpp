// The semantic-module manager (see kdsem_mngr.h).
#include "kdsem_mngr.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "kdearley_recovery.h"
#include "kdbm.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdoptions.h"
#include "kdspf.h"
#include "kdtime.h"
#include "nbest.h"
#include "varstr.h"
#include "vesk_output.h"

char output_sem_pass_arg;
const char* map_spec = "n";
int cur_spec = 1;
void (*output_semact_registration)() = nullptr;

namespace {

const char ME[] = "kdsem_mngr";
constexpr int MAX_DEPTH = 15;
constexpr int STATUS_ROWS = 16;

enum module_id { WEIGHTS, STRUCTURE, CHUNKER, PROPER, NBEST, EXACT_NBEST, LFG, OUTPUT, USERSEM, MODULE_NB };
for_semact_record modules[MODULE_NB];
// Option decoding and usage order; open, close and final sweeps skip "proper"
// and visit the user module last.
const module_id decode_order[] = {WEIGHTS, STRUCTURE, CHUNKER, PROPER, USERSEM, NBEST, EXACT_NBEST, LFG, OUTPUT};
const module_id sweep_order[] = {WEIGHTS, STRUCTURE, CHUNKER, NBEST, EXACT_NBEST, LFG, OUTPUT, USERSEM};

mem_signature mngr_signatures;
const char* cur_map_spec;
volatile bool is_virtual_timeout_signal_raised;
bool is_skipping;
KDBM status_stack;
int status_stack_size;
int status_bits;
varstr* vstr_usage;
varstr* vstr_ME;

// Where a time-out inside the modules lands, to run the fallback part.
sigjmp_buf module_context;
volatile bool module_context_is_set;
// The modules' final sweep ran to its end for the sentence under way: what
// the map ran wrote the sentence's output.
volatile bool is_final_sweep_done;

bool present(const for_semact_record& m) { return m.pass != nullptr; }

void status_line(const char* format, int depth) {
  if (!is_print_time) return;
  char label[64];
  snprintf(label, sizeof label, format, depth);
  kdtime(-5, label);
}

bool call_sem_pass(module_id id) {
  for_semact_record& m = modules[id];
  if (!present(m)) return false;
  mem_signatures = &m.signatures;
  // A second pass in the same sentence: the first one's results go, but
  // its log stays.  Blocks that the module's first pass allocated for
  // others (the forest walk's sets) are still alive, and if the sentence is
  // abandoned later only this log says they must be freed; the matching of
  // allocations against frees is per address, so a block freed by `final`
  // and an address allocated again are both counted right.
  if (m.pass_count != 0 && m.final != nullptr) m.final();
  m.pass_count++;
  if (m.init != nullptr) m.init();
  bool result = m.pass();
  mem_signatures = &mngr_signatures;
  return result;
}

// The module's log stays as it is until the sentence ends: the module's
// passes may have allocated blocks for the forest (the walk's sets, the
// token tables), which live on after its final, and if the sentence is
// abandoned before the forest is freed only this log says they must be.
void call_sem_final(module_id id) {
  for_semact_record& m = modules[id];
  if (!present(m) || m.pass_count == 0 || m.final == nullptr) return;
  mem_signatures = &m.signatures;
  m.final();
  m.pass_count = 0;
}

void free_status_stack() {
  if (status_stack != nullptr) kdbm_free(status_stack);
  status_stack = nullptr;
  status_stack_size = 0;
}

[[noreturn]] void missing_module(const char* option) {
  char text[200];
  snprintf(text, sizeof text,
           "kdsem_mngr_sem_pass (this executable has been compiled without the -D%s option ; you can't call the %s)",
           option,
           strcmp(option, "chunker") == 0       ? "chunker"
           : strcmp(option, "exact_nbest") == 0 ? "exact_nbest filter"
           : strcmp(option, "proper") == 0      ? "proper"
           : strcmp(option, "weights") == 0     ? "weights filter"
           : strcmp(option, "structure") == 0   ? "structure filter"
                                                : "lfg f-structure computation module");
  kdtrap(ME, text);
  kdexit(KD_EXIT_FATAL);
}

// Reads the map from cur_map_spec to its end, or, while a time-out is being
// handled, to the next "/".
void interpret_map() {
  int d = 0;
  bool active[MAX_DEPTH + 1] = {true};
  int result[MAX_DEPTH + 1] = {0};
  for (;;) {
    char c = *cur_map_spec;
    if (c == '\0') break;
    cur_spec = static_cast<unsigned char>(c);
    cur_map_spec++;
    if (is_skipping) {
      if (c == '/') is_skipping = false;
      continue;
    }
    switch (c) {
      case '/':
        if (is_virtual_timeout_signal_raised) return;
        is_skipping = true;
        break;
      case '(':
      case '?':
        if (++d > MAX_DEPTH) {
          kdtrap(ME, "kdsem_mngr_sem_pass (too much recursion in argument of -m option)");
          kdexit(KD_EXIT_FATAL);
        }
        active[d] = active[d - 1] && result[d - 1] != 0;
        result[d] = 0;
        break;
      case ')':
      case ';':
        if (d > 0) d--;
        break;
      case ':':
      case '|':
        if (d >= 1) active[d] = !active[d] && active[d - 1];
        break;
      case ' ': break;
      default:
        if (!active[d]) break;
        switch (c) {
          case 'n': result[d] = call_sem_pass(NBEST); break;
          case 'u': result[d] = call_sem_pass(USERSEM); break;
          case 'E': case 'F': case 'S': case 'X': case 'd': case 'e':
          case 'f': case 'i': case 'p': case 't': case 'w': case 'x':
            output_sem_pass_arg = c;
            result[d] = call_sem_pass(OUTPUT);
            break;
          case '+':
            result[d] = 0;
            if (status_stack != nullptr && status_stack_size <= MAX_DEPTH - 1) {
              spf_push_status();
              spf_save_status(status_stack[++status_stack_size]);
              status_line("\tPush status (depth %i)", status_stack_size);
              result[d] = 1;
            }
            break;
          case '-':
            result[d] = 0;
            if (status_stack != nullptr && status_stack_size >= 2) {
              spf_restore_status(status_stack[status_stack_size--]);
              spf_pop_status();
              status_line("\tPop status (depth %i)", status_stack_size);
              result[d] = 1;
            }
            break;
          case 'r':
            result[d] = 0;
            if (status_stack != nullptr && status_stack_size >= 3) {
              KDBA* top = status_stack + status_stack_size;
              KDBA old_top = top[0];
              top[0] = top[-1];
              top[-1] = top[-2];
              top[-2] = old_top;
              status_line("\tRot3 status (depth %i)", status_stack_size);
              result[d] = 1;
            }
            break;
          case 's':
            result[d] = 0;
            if (status_stack != nullptr && status_stack_size >= 2) {
              KDBA* top = status_stack + status_stack_size;
              KDBA old_top = top[0];
              top[0] = top[-1];
              top[-1] = old_top;
              status_line("\tSwap status (depth %i)", status_stack_size);
              result[d] = 1;
            }
            break;
          case 'C': case 'K': case 'c': missing_module("chunker");
          case 'N': missing_module("exact_nbest");
          case 'P': missing_module("proper");
          case 'W': missing_module("weights");
          case 'Z': missing_module("structure");
          case 'l': missing_module("lfg");
          default: break;
        }
    }
    mem_signatures = &mngr_signatures;
  }
}

void jump_to_next_sentence_because_of_kdtrap(const char*, const char*) {
  KEDRAN_is_in_critical_zone = 0;
  if (is_print_time) {
    char label[80];
    snprintf(label, sizeof label, "\tInternal error (%s)", get_cur_sem_name());
    kdtime(-5, label);
  }
  siglongjmp(environment_before_current_sentence, 3);
}

void jump_to_next_sentence_because_of_memoflw() {
  KEDRAN_is_in_critical_zone = 0;
  if (is_print_time) {
    char label[80];
    snprintf(label, sizeof label, "\tMemory overflow (%s)", get_cur_sem_name());
    kdtime(-5, label);
  }
  siglongjmp(environment_before_current_sentence, 2);
}

// The one-second guard of a fallback part or a resumed module.
void jump_to_next_sentence_because_of_timeout(int) {
  if (kdtimeout_postponed(jump_to_next_sentence_because_of_timeout)) return;
  siglongjmp(environment_before_current_sentence, 1);
}

void append(varstr** v, const char* text) {
  if (*v == nullptr) {
    bool mode = mem_signature_mode;
    mem_signature_mode = false;
    *v = varstr_alloc(64);
    mem_signature_mode = mode;
  }
  *v = varstr_lcatenate(*v, text, strlen(text));
}

}  // namespace

int kdsem_mngr_status_depth() { return status_stack_size; }

const char* get_cur_sem_name() {
  switch (cur_spec) {
    case 1: return "Earley";
    case '+': case '-': case 'r': case 's': return "Status stack modification";
    case 'C': case 'K': case 'c': return "Chunker";
    case 'E': case 'F': case 'S': case 'X': case 'd': case 'e':
    case 'f': case 'i': case 'p': case 't': case 'w': case 'x': return "Output";
    case 'P': return "Proper";
    case 'W': return "Weights";
    case 'Z': return "Structure";
    case 'l': return "LFG";
    case 'n': return "n-best";
    case 'u': return "User semantics";
    default: return "Unknown module";
  }
}

void raz_for_semact() {
  mem_signature keep = for_semact.signatures;
  void (*unused)() = for_semact.unused;
  int count = for_semact.pass_count;
  for_semact = {};
  for_semact.unused = unused;
  for_semact.pass_count = count;
  for_semact.signatures = keep;
  for_semact.timeout = kdexit_timeout;
  for_semact.vtimeout = kdexit_timeout;
}

void kdsem_mngr_semact() {
  is_parse_forest = true;
  rcvr_spec_set_manager_values();
  map_spec = "n";
  cur_spec = 1;
  void (*registrations[])() = {vesk_output_semact, nbest_semact, output_semact_registration};
  const module_id records[] = {USERSEM, NBEST, OUTPUT};
  for (int m = 0; m < MODULE_NB; m++) modules[m] = {};
  for (int r = 0; r < 3; r++) {
    raz_for_semact();
    if (registrations[r] == nullptr) continue;
    registrations[r]();
    modules[records[r]] = for_semact;
  }
  raz_for_semact();
  for_semact.open = kdsem_mngr_open;
  for_semact.init = kdsem_mngr_init;
  for_semact.final = kdsem_mngr_final;
  for_semact.close = kdsem_mngr_close;
  for_semact.pass = kdsem_mngr_sem_pass;
  for_semact.usage = kdsem_mngr_args_usage;
  for_semact.name = kdsem_mngr_ME;
  for_semact.args_decode = kdsem_mngr_args_decode;
  for_semact.timeout = timeout_mngr;
  for_semact.vtimeout = timeout_mngr;
}

namespace {

// A map that names no module would run nothing on every sentence, in
// silence: refuse it (the empty map, "zz", "+", "(") before any sentence
// is read.  Other characters and unbalanced groups keep their meaning.
bool is_valid_map(const char* map) {
  return strpbrk(map, "nuEFSXdefiptwxCKcNPWZl") != nullptr;
}

}  // namespace

bool kdsem_mngr_args_decode(int* i, int argc, char** argv) {
  const char* a = argv[*i];
  if (strcmp(a, "-m") == 0 || strcmp(a, "-map") == 0) {
    if (*i + 1 >= argc) {
      fprintf(kdstderr, "%s: a map specification string must follow the \"%s\" option;\n", ME, "map");
      return false;
    }
    map_spec = argv[++*i];
    if (!is_valid_map(map_spec)) {
      fprintf(kdstderr, "%s: \"%s\" is not a valid module map;\n", ME, map_spec);
      kdexit(KD_EXIT_BAD_ARGUMENT);
    }
    return true;
  }
  for (module_id id : decode_order)
    if (modules[id].args_decode != nullptr && modules[id].args_decode(i, argc, argv)) return true;
  return false;
}

const char* kdsem_mngr_args_usage() {
  if (vstr_usage != nullptr) varstr_raz(vstr_usage);
  append(&vstr_usage, "\t\t-m spec, -map spec (default -map n)\n");
  for (module_id id : decode_order)
    if (present(modules[id]) && modules[id].usage != nullptr) append(&vstr_usage, modules[id].usage());
  return varstr_tostr(vstr_usage);
}

const char* kdsem_mngr_ME() {
  if (vstr_ME != nullptr) varstr_raz(vstr_ME);
  append(&vstr_ME, "");
  bool first = true;
  for (module_id id : decode_order) {
    if (!present(modules[id]) || modules[id].name == nullptr) continue;
    if (!first) append(&vstr_ME, ", ");
    append(&vstr_ME, modules[id].name());
    first = false;
  }
  return varstr_tostr(vstr_ME);
}

namespace {

// The recovery of a sentence abandoned by a long jump: the readers log its
// memory and free what it left after the jump.
void install_sentence_recovery() {
  free_after_long_jmp = perform_free_after_long_jmp;
  kdgc_recovery = jump_to_next_sentence_because_of_memoflw;
  kdtrap_recovery = jump_to_next_sentence_because_of_kdtrap;
}

// At an input's end: until the next input opens what it runs, nothing is
// logged, and a failure ends the run.
void remove_sentence_recovery() {
  free_after_long_jmp = nullptr;
  kdgc_recovery = nullptr;
  kdtrap_recovery = nullptr;
  sentence_end_hook = nullptr;
  mem_signature_mode = false;
  mem_signatures = nullptr;
}

}  // namespace

void kdsem_mngr_open() {
  install_sentence_recovery();
  sentence_end_hook = kdsem_mngr_sentence_end;
  // No sentence is under way yet.
  is_final_sweep_done = false;
  vesk_output_sentence_end(false);
  mem_signatures = &mngr_signatures;
  kdmem_signatures_allocate(250);
  for (module_id id : sweep_order) {
    for_semact_record& m = modules[id];
    if (!present(m)) continue;
    mem_signatures = &m.signatures;
    if (m.open != nullptr) m.open();
    m.pass_count = 0;
    kdmem_signatures_allocate(250);
  }
  mem_signatures = &parser_mem_signatures;
  kdmem_signatures_allocate(250);
}

void kdsem_mngr_close() {
  for (module_id id : sweep_order) {
    for_semact_record& m = modules[id];
    if (!present(m)) continue;
    mem_signatures = &m.signatures;
    if (m.close != nullptr) m.close();
    kdmem_signatures_free();
  }
  mem_signatures = &mngr_signatures;
  kdmem_signatures_free();
  // The parser's signatures and the sentence recovery, as without modules.
  kdsem_mngr_protection_close();
}

void kdsem_mngr_protection_open() {
  install_sentence_recovery();
  // No module ends a sentence's output.
  sentence_end_hook = nullptr;
  mem_signatures = &parser_mem_signatures;
  kdmem_signatures_allocate(250);
}

void kdsem_mngr_protection_close() {
  mem_signatures = &parser_mem_signatures;
  kdmem_signatures_free();
  remove_sentence_recovery();
}

void kdsem_mngr_init() {
  mem_signatures = &mngr_signatures;
  if (mem_signature_mode) {
    KDPUSH_TOBERESET(status_stack);
    KDPUSH_TOBERESET(status_stack_size);
  }
  status_stack = nullptr;
  status_stack_size = 0;
  if (spf.outputG.root != 0) {
    status_bits = spf.outputG.maxxprod + 1;
    status_stack = kdbm_calloc(STATUS_ROWS, status_bits);
    spf_push_status();
    spf_save_status(status_stack[++status_stack_size]);
    status_line("\tPush status (depth %i)", status_stack_size);
  }
  mem_signatures = &parser_mem_signatures;
  cur_map_spec = map_spec;
  is_skipping = false;
  is_virtual_timeout_signal_raised = false;
}

bool kdsem_mngr_sem_pass() {
  mem_signatures = &mngr_signatures;
  if (sigsetjmp(module_context, 0) != 0) {
    // A time-out inside a module: the handler left cur_map_spec at the
    // fallback part.  Back to the forest as it was before the modules, run
    // the fallback part, then abandon the sentence.
    kdtimeouts_restore_mask();
    module_context_is_set = false;
    mem_signatures = &mngr_signatures;
    if (status_stack != nullptr && status_stack_size >= 1) {
      spf_restore_status(status_stack[1]);
      spf_pop_status();
      status_line("\tPop status (depth %i)", 1);
    }
    is_skipping = false;
    interpret_map();
    siglongjmp(environment_before_current_sentence, 1);
  }
  module_context_is_set = true;
  interpret_map();
  module_context_is_set = false;
  if (!is_virtual_timeout_signal_raised) {
    mem_signatures = &mngr_signatures;
    free_status_stack();
  }
  mem_signatures = &parser_mem_signatures;
  return true;
}

void kdsem_mngr_final() {
  mem_signatures = &mngr_signatures;
  for (module_id id : sweep_order) call_sem_final(id);
  cur_spec = 1;
  mem_signatures = &mngr_signatures;
  free_status_stack();
  mem_signatures = &parser_mem_signatures;
  is_final_sweep_done = true;
}

void kdsem_mngr_sentence_end() {
  // The sentence is over, its forest freed or the whole of it abandoned:
  // the logs of the manager and of the modules start afresh with the next.
  // (The readers empty their own.)
  mngr_signatures.allocated_count = mngr_signatures.freed_count = mngr_signatures.tobezeroed_count = 0;
  for (module_id id : sweep_order) {
    mem_signature& s = modules[id].signatures;
    s.allocated_count = s.freed_count = s.tobezeroed_count = 0;
  }
  // A sentence that never reached the final sweep (not parsed, or
  // abandoned) still ends its dependency block when the map holds the
  // dependency output, so that the blocks follow the sentences one to one.
  const bool is_due = !is_final_sweep_done && present(modules[USERSEM]) && strchr(map_spec, 'u') != nullptr;
  vesk_output_sentence_end(is_due);
  is_final_sweep_done = false;
}

void timeout_mngr(int) {
  if (kdtimeout_postponed(for_semact.vtimeout != nullptr ? for_semact.vtimeout : timeout_mngr)) return;
  if (!mem_signature_mode) {
    kdtrap(ME, "timeout_mngr (timeout outside the memory protection mode)");
    kdexit(KD_EXIT_FATAL);
  }
  is_virtual_timeout_signal_raised = true;
  if (is_print_time) {
    char label[80];
    snprintf(label, sizeof label, "\tTimeout (%s)", get_cur_sem_name());
    kdtime(-5, label);
  }
  if (cur_spec == 1) siglongjmp(environment_before_current_sentence, 1);
  kdcaught_virtual_timeout(1, 0, jump_to_next_sentence_because_of_timeout);
  const char* slash = cur_map_spec != nullptr ? strchr(cur_map_spec, '/') : nullptr;
  if (slash == nullptr) {
    cur_spec = 0;
    siglongjmp(environment_before_current_sentence, 1);
  }
  cur_spec = '/';
  cur_map_spec = slash + 1;
  if (*cur_map_spec == 'r') {
    cur_map_spec++;
    if (*cur_map_spec != '\0') cur_map_spec++;
    is_virtual_timeout_signal_raised = false;
    return;
  }
  if (module_context_is_set) siglongjmp(module_context, 1);
  siglongjmp(environment_before_current_sentence, 1);
}

void perform_free_after_long_jmp() {
  // A block may be allocated while one owner's signature is current and
  // freed while another's is: the logs of every owner are freed as one, so
  // that such a block is neither freed twice nor leaked.
  mem_signature* owners[MODULE_NB + 2];
  int owner_nb = 0;
  owners[owner_nb++] = &parser_mem_signatures;
  owners[owner_nb++] = &mngr_signatures;
  for (module_id id : sweep_order)
    if (present(modules[id])) owners[owner_nb++] = &modules[id].signatures;
  size_t allocated = 0, freed = 0, zeroed = 0;
  for (int o = 0; o < owner_nb; o++) {
    allocated += static_cast<size_t>(owners[o]->allocated_count);
    freed += static_cast<size_t>(owners[o]->freed_count);
    zeroed += static_cast<size_t>(owners[o]->tobezeroed_count);
  }
  mem_signature all = {};
  // An exhausted memory here ends the run: in signature mode it would jump
  // back to the loop, which would come here again, for ever.
  const bool mode = mem_signature_mode;
  mem_signature_mode = false;
  all.allocated = static_cast<void**>(kdrun_alloc(allocated + 1, sizeof(void*)));
  all.freed = static_cast<void**>(kdrun_alloc(freed + 1, sizeof(void*)));
  all.tobezeroed_addr = static_cast<void**>(kdrun_alloc(zeroed + 1, sizeof(void*)));
  all.tobezeroed_size = static_cast<int*>(kdrun_alloc(zeroed + 1, sizeof(int)));
  mem_signature_mode = mode;
  for (int o = 0; o < owner_nb; o++) {
    mem_signature* s = owners[o];
    for (int i = 1; i <= s->allocated_count; i++) all.allocated[++all.allocated_count] = s->allocated[i];
    for (int i = 1; i <= s->freed_count; i++) all.freed[++all.freed_count] = s->freed[i];
    for (int i = 1; i <= s->tobezeroed_count; i++) {
      ++all.tobezeroed_count;
      all.tobezeroed_addr[all.tobezeroed_count] = s->tobezeroed_addr[i];
      all.tobezeroed_size[all.tobezeroed_count] = s->tobezeroed_size[i];
    }
    s->allocated_count = s->freed_count = s->tobezeroed_count = 0;
  }
  all.allocated_capacity = static_cast<int>(allocated + 1);
  all.freed_capacity = static_cast<int>(freed + 1);
  all.tobezeroed_capacity = static_cast<int>(zeroed + 1);
  mem_signatures = &all;
  kdfree_mem_signatures_content();
  kdrun_free(all.allocated);
  kdrun_free(all.freed);
  kdrun_free(all.tobezeroed_addr);
  kdrun_free(all.tobezeroed_size);
  for (module_id id : sweep_order) modules[id].pass_count = 0;
  mem_signatures = &parser_mem_signatures;
  kderr_drop_kept();
  cur_spec = 1;
  status_stack = nullptr;
  status_stack_size = 0;
  module_context_is_set = false;
  is_virtual_timeout_signal_raised = false;
}

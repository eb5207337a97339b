// dag_readers.h: the unfolded-DAG and sentence-DAG readers and the
// per-sentence loop they share.
//
// A reader runs its language's tables (kdlang.h) over the current source:
// its parser entry reads one sentence's tokens at a time (up to an end line
// or the end of the input), builds `idag` through the DAG scanner's
// callbacks, calls the parse entry `main_parser` with -5 and cleans up, until
// the end of the input.  Each sentence starts with zeroed message counts, so
// the exit status reflects the last sentence.  An abandoned sentence (a
// time-out, an exhausted memory or an internal error while signature mode is
// on) jumps back to the loop, which frees what the sentence left, names the
// cause in a warning of that sentence and goes on with the next one.
//
// Unfolded DAG (udag.lang): "##DAG BEGIN", then triples "state word state",
// then "##DAG END".  Plain sequences (-string) use the same lexis, every word
// one transition i -> i+1.  Sentence DAG (sdag.lang): "##SDAG BEGIN", then
// per word position an optional head word and "(" its alternative terminal
// names, each optionally followed by a "[|number|]" annotation, ")", then
// "##SDAG END"; position i becomes the transition i -> i+1.
//
// Memory: a sentence sure to exceed -mis is kept up to the transition that
// passes it, the rest read without being kept (size_watch.cpp); the source
// echo keeps the line starts of the current sentence only.
#pragma once

#include "kdlang.h"
#include "kdmem.h"

// Terminal codes of the two languages.
constexpr int BODAG = 1;  // "bodag" in both
constexpr int EODAG = 2;  // "eodag" in both
constexpr int UDAG_BODAG = 1, UDAG_FORM = 3, UDAG_STATE = 4;
constexpr int SDAG_LPAR = 3, SDAG_RPAR = 4, SDAG_FORM = 5, SDAG_SEMLEX = 6;

typedef void (*idag_store_fn)(int p, int token, int q);
typedef bool (*reader_parse_fn)(int code, language_tables* record);

// Answers 2 when an error was counted, else 1 when a warning was, else 0.
int read_a_udag(idag_store_fn store, int (*after_last)(), void (*fill)(), int (*check)(),
                void (*reset)(), reader_parse_fn parse);
int read_a_sdag(idag_store_fn store, int (*after_last)(), void (*fill)(), int (*check)(),
                void (*reset)(), reader_parse_fn parse);

// Shared by the readers' sentence loops: the time-outs armed (after the
// sentence's reset) and disarmed, and what a sentence leaves in the
// language machinery (comments, include depth, scanner counters, strings)
// cleared.
void reader_arm_timeouts();
void reader_disarm_timeouts();
void reader_clear_sentence_stores();
// The end of every sentence read, parsed or not, once signature mode is
// off: calls sentence_end_hook.
void reader_end_sentence();
// The end of a sentence abandoned by a long jump with `code` (1 a time-out,
// 2 an exhausted memory, 3 an internal error), once what it left is freed:
// a warning at its first token names the cause (it counts with the
// sentence's messages), then reader_end_sentence.  READER_TEXT_REFUSED
// adds no warning.
void reader_end_abandoned_sentence(int code);

// While a sentence is read, signature mode is on (when the recovery is
// installed), so that an exhausted memory abandons it as it does during
// the parse; after that jump the reader skips the sentence's rest.  A
// token text that the scanner refused (kdsvar.text_refused) abandons the
// sentence too, through reader_refuse_text: a jump with 2 for a refused
// memory, READER_TEXT_REFUSED for a text past the bound (the scanner told
// that one at the token, so the abandon adds no message of its own).
constexpr int READER_TEXT_REFUSED = 4;
[[noreturn]] void reader_refuse_text();
// The skipping of a sentence's rest after an abandon while it was read: its
// tokens are read on without their texts or comments, and without growing
// a token's text (on: true; off: false).
void reader_skip_mode(bool on);

// Parser entries of the two languages' records and their semantic entries.
bool kdparser_udag_tcut(int code, language_tables* record);
bool kdparser_sdag_tcut(int code, language_tables* record);
bool udag_action(int code, long action);
bool sdag_action(int code, long action);
// Parse entry of sentence DAGs: -5 takes a sentence whose tokens follow the
// grammar without a fault directly, running sdag_action's reductions in
// their order; any other sentence, and the other codes, go to kdparser.
bool sdag_parser(int code, language_tables* record);

// The sentence-DAG position stack from a position's count slot:
// [count, head token or 0, then pairs (form token, annotation token or 0)].
const int* sdag_get_t_tok_no_stack(int index);
// The code that marks annotation tokens once a sentence's terminals are
// filled (never a terminal code, nor the end-of-sentence code -1); 0 before
// the first annotation.  The token after a form is its annotation when it
// carries this code.
int get_SEMLEX_lahead();
constexpr int SEMLEX_TOKEN_MARK = -2;
// Another reader made an annotation token: get_SEMLEX_lahead answers the mark.
void note_SEMLEX_annotation();

// The hooks through which the readers reach the layer above them; the
// driver installs them at start-up (kdearley_install_hooks) and a test may
// put its own in.
//
// The parse entry: -3 at the start of an input, -5 per sentence, -10 at its
// end (and the other phase codes); not called when null.
extern int (*main_parser)(int action);
// The slots that hold the handlers of the real-time and the CPU-time limit
// (the module manager's time-out hooks); read each time the readers arm a
// limit, so a handler changed later is the one armed.  Null: no limit is
// armed.
typedef void (*reader_signal_handler)(int signal);
extern reader_signal_handler* reader_timeout_slot;
extern reader_signal_handler* reader_vtimeout_slot;
// Frees what an abandoned sentence left (installed by the module manager);
// while it is null the readers never switch signature mode on.
extern void (*free_after_long_jmp)();
// The parser's own signature record, made current after an abandon.
extern mem_signature parser_mem_signatures;
// Called at the end of every sentence read, whether the parse entry saw it
// through, never saw it (an empty, rejected or oversized sentence) or it
// was abandoned; installed by the module manager, which closes what the
// modules write per sentence.  Not called when null.
extern void (*sentence_end_hook)();

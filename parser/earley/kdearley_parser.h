// kdearley_parser.h: the parser as the input readers see it.
//
// The readers call main_parser with -3 when an input starts, with -5 once
// per sentence when its input DAG `idag` is complete, and with -10 when the
// input ends.  A sentence runs the lexicalizer, the recogniser, the reducer
// and the forest construction, finishes the forest, hands it to the
// semantic hooks of for_semact (init, pass, final; they also run, on an
// empty forest, when the sentence is rejected), and frees everything it
// allocated.  Under -t each phase writes its timing line:
//
//   \tLexicalizer
//   \t\tBasic (TRUE) (..ms)
//   \tEnd Lexicalizer (TRUE) (..ms)
//   \tDAG Earley Recognizer (TRUE) (..ms)
//   \tEarley Reducer (..ms)
//   \tEarley Parser (TRUE) (..ms)
//   ... the modules' lines ...
//   \tDone (..ms)
//
// -pp prints each instantiated production as it is stored; -ptn makes the
// pass print the forest's signature line with its tree count.  -ns and -ptn
// run no module, but their sentences are guarded as the modules' are
// (kdsem_mngr_protection_open): a time-out, an exhausted memory or an
// internal error abandons the sentence, and the run goes on.
#pragma once

// -3 input start, -5 sentence (answers whether it was recognised), -10
// input end; any other action answers 1.
int kdearley_parse_it(int action);
// Frees what a sentence's parse keeps until its end: the reducer's, the
// recovery's and the inner grammar's tables (each free is a no-op on what is
// not there).
void earley_free_parse_tables();
// The per-production hook of the modules is set (decided at -3).
extern bool is_semact_fun;

// The tables in force: the compiled-in grammar until a test installs another.
#include "compiled_grammar.h"

const kdlexicalizer_tables* lexicalizer_tables = &compiled_lexicalizer_tables;
const kdlogprob_tables* logprob_tables = &compiled_logprob_tables;

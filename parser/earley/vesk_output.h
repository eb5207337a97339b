// vesk_output.h: the dependency output, a semantic module (map letter u)
// over the trees the n-best module kept; see vesk_output.cpp for the format.
#pragma once

// Installs the module's entries in for_semact (for_semact.h).
void vesk_output_semact();
// The end of a sentence (the module manager's sentence-end hook): writes
// the two "...NEW..." lines when `is_due` and the module's final hook has
// not written them for this sentence; the next sentence starts afresh.
void vesk_output_sentence_end(bool is_due);

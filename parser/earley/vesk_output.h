// vesk_output.h: the dependency output, a semantic module (map letter u)
// over the trees the n-best module kept; see vesk_output.cpp for the format.
#pragma once

// Installs the module's entries in for_semact (for_semact.h).
void vesk_output_semact();

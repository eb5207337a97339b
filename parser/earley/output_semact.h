// output_semact.h: the forest output module, run by the map letters
//
//   F  the forest listing (bottom-up), then a newline    f  the same, no newline
//   i  the forest's signature line                       t  every tree, numbered
//   d  the yield automaton as a regular expression, on the -odag stream
//   x  the forest as XML                                 X  the unique tree as XML
//   E S p e w  not in this build: internal errors
//
// Options: -xml pathname (XML stream, default standard output), -odag
// pathname (yield stream, default standard output), -ph / -print_headers
// (the XML declaration, the DOCUMENT element and a comment naming the file
// and the date), -pxh / -print_xml_header (the declaration and DOCUMENT
// only).
//
// Each stream is opened once per run, at the first sentence that writes on
// it, and closed at the end of the run, so a file keeps every sentence; the
// headers open the document before the first sentence's XML and
// output_semact_end_run closes it, so that with -pxh the file is one
// well-formed document.  Every text taken from the input or the grammar is
// escaped in attributes and comments.
//
// XML of one sentence (ids without, references with the sentence prefix E<n>,
// n from the first token's comment "...\"E<n>F..."; 0 when it has none):
//
//   <E sid="E0" input="tokens ..." rcvr="0">
//   <parse_forest t_nb=".." nt_nb=".." prod_nb="..">
//     <axiom idref="E0N1"/>
//     <terminals> <terminal id="T1" name=".." realName=".." form=".." lb="1" ub="2"/> ...
//     <non_terminals> <non_terminal id="N1" name="S" lb="1" ub="3"> <rule idref="E0R_2_1"/> ...
//     <rules> <rule id="E0R_2_1"> <!-- the production --> <lhs_node idref="E0N1"/> <rhs_node .../> ...
//   </parse_forest>
//   </E>
//
// t_nb, nt_nb and prod_nb are the numbers of terminal, non_terminal and rule
// elements.  A sentence without a parse writes no XML.  Cost: one pass over
// the Aij lists and the Pij of the forest.
#pragma once

#include <cstdio>

extern FILE* xml_file;

// Registers the module with the module manager (for_semact filled).
void output_semact();
// Writes the end of the XML document and closes the module's files; also
// run at process exit.  Nothing when no stream is open.
void output_semact_end_run();

// The sentence number from the first token's comment (0 without one).
int easy_get_sentence_no();
// The Pij's left-hand Aij when its non-terminal's name is `name` (begins
// with `prefix`), else 0.
int seek_Aij(const char* name, int Pij);
int seek_prefix_Aij(const char* prefix, int Pij);

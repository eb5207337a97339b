// kdearley_reducer.h: the reducer and the forest construction, run after a
// successful recognition over the recogniser's tables (kdearley_recognizer.h).
// Internal to the Earley parser; see kdearley_reducer.cpp for the orders that
// fix the Pij numbering.
#pragma once

void earley_reduce();
void earley_build_forest();
void earley_free_reducer();

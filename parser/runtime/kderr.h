// kderr.h: the parser's message streams, internal-error trap and exit.
#pragma once

#include <cstdio>

extern FILE* kdstdout;  // normal output
extern FILE* kdstderr;  // messages
extern FILE* kdtty;     // timing and verbose traces
extern bool kdverbosep; // -v: messages ending in "%c" get the bell

// Internal error: prints the fixed message, then abandons the sentence
// through kdtrap_recovery (signature mode on) or ends the process with 3.
void kdtrap(const char* name, const char* activity);
[[noreturn]] void kdexit(int status);

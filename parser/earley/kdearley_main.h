// kdearley_main.h: the parser program's entry.
#pragma once

extern bool kdtty_is_stderr;
[[noreturn]] void kdearley_main(int argc, char** argv);

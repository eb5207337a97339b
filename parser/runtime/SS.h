// SS.h: counted int stacks.  A stack is a pointer p to ints with the
// capacity in p[-1], the top (next free entry) in p[0] and the bottom in
// p[1]; the elements live from p[2], so an empty stack has top == bottom == 2.
//
//   int* s = SS_alloc(10);
//   SS_push(s, 4);            // grows by doubling when full (s may move)
//   while (!SS_is_empty(s)) use(SS_pop(s));
//   SS_free(s);
#pragma once

int* SS_alloc(int n);
// Doubles the capacity; *p receives the moved stack.
void SS_sature(int** p);
void SS_free(int* p);

inline int SS_size(const int* p) { return p[0] - p[1]; }
inline bool SS_is_empty(const int* p) { return p[0] == p[1]; }
inline void SS_clear(int* p) { p[0] = p[1]; }
inline void SS_push(int*& p, int x) {
  if (p[0] == p[-1] + 2) SS_sature(&p);
  p[p[0]++] = x;
}
inline int SS_pop(int* p) { return p[--p[0]]; }
inline int SS_peek(const int* p) { return p[p[0] - 1]; }

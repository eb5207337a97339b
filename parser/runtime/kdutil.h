// kdutil.h: small routines shared by the parser's managers.
//
//   kdlast_bit(x)       number of significant bits of x (0 for 0)
//   kdnext_prime(x)     bucket count for x elements: walks a fixed prime table
//                       (1, 2, 5, 11, ... 2097169), then 2x + 1
//   sort_by_tree(...)   tournament-tree sort of an int array, O(n log n)
//   kdgetbit(v, x)      1-based position of x in the sorted vector v (v[0] is
//                       the element count), 0 when absent; O(log n)
//   kdcheck_magic_number  refuses generated tables with the wrong magic
#pragma once

int kdlast_bit(int x);
int kdnext_prime(int x);
void sort_by_tree(int* array, int first, int last, bool (*less)(int, int));
int kdgetbit(const int* sorted_vector, int x);
long kdcheck_magic_number(long found, long expected, const char* name);

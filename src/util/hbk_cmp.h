// hbk_cmp.h: key comparators of the in-house hash table.
//
// All take (data, a, b), ignore data and return 0 when the keys match:
//   HBKIntCmp, HBKUIntCmp  the 32-bit integers at a and b: -1, 0 or 1
//   HBKFltCmp              the floats at a and b: -1, 1, or 0 when equal or unordered
//   HBKStrCmp              the texts whose pointers are stored at a and b: sign of strcmp
//   HBKPtrCmp              the addresses a and b themselves: 0 when equal, else 1
#pragma once

int HBKIntCmp(void* data, const void* a, const void* b);
int HBKUIntCmp(void* data, const void* a, const void* b);
int HBKFltCmp(void* data, const void* a, const void* b);
int HBKStrCmp(void* data, const void* a, const void* b);
int HBKPtrCmp(void* data, const void* a, const void* b);

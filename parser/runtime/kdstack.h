// kdstack.h: counted int stacks with their capacity in front.  A stack is a
// pointer s to ints with the capacity in s[-1] and the count in s[0]; the
// elements are s[1] .. s[s[0]].  The input record's lists, the automata's
// list forms and the lexicalizer's work stacks all use this form, so that
// their entry 0 reads as the count.  (The run-time's other stacks, SS.h,
// keep a top and a bottom instead.)
//
//   int* s = kdstack_alloc(8);       // count 0, capacity 8, zeroed
//   s = kdstack_push(s, 4);          // s[0] == 1, s[1] == 4; may move s
//   s = kdstack_reserve(s, 10);      // room for 10 more entries, zeroed
//   kdstack_free(s);
//
// Storage comes from the checked allocators (kdmem.h), so a stack left
// behind by a long jump is freed with its sentence in signature mode.
// Cost: a push is amortised O(1); a full stack doubles its capacity.  A
// capacity that no int index could reach runs out of memory (kdgc).
#pragma once

// A stack of count 0 and the given capacity (at least 1), entries zeroed.
int* kdstack_alloc(int capacity);
// Makes room for `more` entries above the count, doubling the capacity as
// often as needed; the new room is zeroed.  Answers the possibly moved stack.
int* kdstack_reserve(int* stack, int more);
// Frees a stack; nothing for null.
void kdstack_free(int* stack);

// A push into a stack with room left makes no call.
inline int* kdstack_push(int* stack, int value) {
  if (stack[0] >= stack[-1]) stack = kdstack_reserve(stack, 1);
  stack[++stack[0]] = value;
  return stack;
}

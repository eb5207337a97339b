// The abstract-tree constructor.
#include "kdatc.h"

#include <cstring>

#include "kderr.h"
#include "kdmem.h"
#include "kdparse.h"
#include "kdscan.h"
#include "kdutil.h"

kdatcvar_record kdatcvar;

struct kdatc_area {
  kdatc_area* next;
  size_t node_size;  // the node size the area was cut for
};

namespace {

constexpr int kAreaNodes = 64;
constexpr int kStackStep = 100;

kdatc_node* node_at(kdatc_area* a, int k) {
  return reinterpret_cast<kdatc_node*>(reinterpret_cast<char*>(a + 1) + static_cast<size_t>(k) * a->node_size);
}

// Lines of 64 nodes in the index-managed store, as in the areas.
constexpr int kLineNodes = kAreaNodes;

kdatc_node* indexed_node(int i) {
  kdatcvar_record& v = kdatcvar;
  return reinterpret_cast<kdatc_node*>(v.lines[i >> v.index.shift] +
                                       static_cast<size_t>(i & v.index.mask) * v.node_size);
}

void free_index_store() {
  kdatcvar_record& v = kdatcvar;
  for (int l = 0; l < v.line_count; l++) kdrun_free(v.lines[l]);
  if (v.lines) kdrun_free(v.lines);
  if (v.index.set) kdcont_free(v.index.set);
  v.lines = nullptr;
  v.line_count = 0;
  v.index = kdindex_header{};
}

void free_store() {
  kdatcvar_record& v = kdatcvar;
  free_index_store();
  for (kdatc_area* a = v.areas; a;) {
    kdatc_area* next = a->next;
    kdrun_free(a);
    a = next;
  }
  v.areas = v.area = nullptr;
  v.area_used = 0;
  v.current = nullptr;
  if (v.stack) memset(v.stack, 0, sizeof(kdatc_node*) * static_cast<size_t>(v.stack_size));
}

// A zeroed node; areas are reused in order after begin, chained when full.
kdatc_node* new_node(int kind) {
  kdatcvar_record& v = kdatcvar;
  if (v.index_store) {
    if (!v.index.set) {
      kdindex_alloc(&v.index, 1, kLineNodes, kdatc_oflw);
      kdatc_oflw(&v.index, 0, 0);
    }
    int i = kdindex_seek(&v.index);
    kdatc_node* n = indexed_node(i);
    memset(static_cast<void*>(n), 0, v.node_size);
    n->kind = kind;
    n->node_no = i;
    n->token.string_id = 1;
    return n;
  }
  if (!v.area || v.area_used == kAreaNodes) {
    kdatc_area* next = v.area ? v.area->next : v.areas;
    if (!next) {
      size_t bytes = sizeof(kdatc_area) + kAreaNodes * v.node_size;
      next = static_cast<kdatc_area*>(kdrun_alloc(1, bytes));
      next->node_size = v.node_size;
      if (v.area)
        v.area->next = next;
      else
        v.areas = next;
    }
    v.area = next;
    v.area_used = 0;
  }
  kdatc_node* n = node_at(v.area, v.area_used++);
  memset(static_cast<void*>(n), 0, v.node_size);
  n->kind = kind;
  n->token.string_id = 1;
  return n;
}

void reserve_stack(int index) {
  kdatcvar_record& v = kdatcvar;
  if (index < v.stack_size) return;
  // The size follows the stack: an exhausted memory that abandons the
  // sentence here leaves the two agreeing.
  int old = v.stack_size;
  const int size = index + kStackStep;
  v.stack = static_cast<kdatc_node**>(kdrun_recalloc(v.stack, sizeof(kdatc_node*) * static_cast<size_t>(old),
                                                      sizeof(kdatc_node*) * static_cast<size_t>(size)));
  v.stack_size = size;
}

const kdtoken& entry_token(int entry) { return kdpglobals.stack[entry].token; }
bool is_terminal(int entry) { return entry_token(entry).code > 0; }

kdatc_node* leaf(int entry, int kind) {
  kdatc_node* n = new_node(kind);
  n->token = entry_token(entry);
  return n;
}

// The node a right-hand symbol contributes as a son.
kdatc_node* son_of(int entry) {
  if (is_terminal(entry)) return leaf(entry, kdatcvar.tables->T_ter_to_node_name[entry_token(entry).code][0]);
  reserve_stack(entry);
  kdatc_node* n = kdatcvar.stack[entry];
  return n ? n : new_node(KDATC_ERROR);
}

// Makes `son` the last son of `node`, after `last` (null: the first one).
// The son's last-son flag, the count and a list's father field are set by
// close_sons once every son is in.
void add_son(kdatc_node* node, kdatc_node* last, kdatc_node* son) {
  if (last)
    last->brother = son;
  else
    node->son = son;
  son->father = node;
  son->brother = nullptr;
  son->rank = last ? last->rank + 1 : 1;
  son->is_first_son = !last;
  son->is_last_son = false;
}

void close_sons(kdatc_node* node, kdatc_node* last) {
  if (!last) node->son = nullptr;
  node->son_count = last ? last->rank : 0;
  if (last) last->is_last_son = true;
  if (node->is_list) node->father = last;
}

kdatc_node* last_son(kdatc_node* list) {
  if (!list->son) return nullptr;
  return list->is_list && list->father ? list->father : rightmost_son(list);
}

kdatc_node* rightmost_leaf(kdatc_node* n) {
  while (n->son) n = rightmost_son(n);
  return n;
}

// Books a + b in the parser's comment store.
char* join(const char* a, const char* b) {
  if (!a) return const_cast<char*>(b);
  if (!b) return const_cast<char*>(a);
  if (!kdplocals.comment.strings) return const_cast<char*>(a);
  size_t la = strlen(a), lb = strlen(b);
  char* text = kdcomment_book(&kdplocals.comment, static_cast<int>(la + lb));
  memcpy(text, a, la);
  memcpy(text + la, b, lb);
  return text;
}

// Whether entry e of a right-hand side gives a son to an ERROR node: a
// non-terminal's node, or a leaf for a generic terminal that has a leaf kind.
bool is_error_son(int e) {
  if (!is_terminal(e)) {
    reserve_stack(e);
    return kdatcvar.stack[e] != nullptr;
  }
  const int* generic = kdplocals.record->scanner_tables.S_is_a_generic_terminal;
  int code = entry_token(e).code;
  return generic && kdgetbit(generic, code) > 0 && kdatcvar.tables->T_ter_to_node_name[code][0] != 0;
}

// The ERROR list over the right-hand side first .. last: all its sons, how
// many entries a global recovery may have discarded.  `carrier` gets the
// entry of the first son (last + 1 without any).
kdatc_node* error_node(int first, int last, int* carrier) {
  kdatc_node* n = new_node(KDATC_ERROR);
  n->is_list = true;
  n->token.source_index = entry_token(first).source_index;
  *carrier = last + 1;
  kdatc_node* previous = nullptr;
  for (int e = first; e <= last; e++) {
    if (!is_error_son(e)) continue;
    kdatc_node* s = is_terminal(e) ? leaf(e, kdatcvar.tables->T_ter_to_node_name[entry_token(e).code][0])
                                   : kdatcvar.stack[e];
    if (!previous) *carrier = e;
    add_son(n, previous, s);
    previous = s;
  }
  close_sons(n, previous);
  return n;
}

// Whether the schema names entry e (offset top - e from the top).
bool in_schema(const unsigned char* schema, int length, int offset) {
  for (int k = 0; k < length; k++)
    if (schema[k] == offset) return true;
  return false;
}

void reduce(int action) {
  kdatcvar_record& v = kdatcvar;
  const kdpglobals_record& g = kdpglobals;
  const KDT_tables& t = *v.tables;
  const int top = g.top, first = top - g.pspl;
  const int start = t.KDT_node_info[g.reduce].schema_start;
  const unsigned char* schema = t.T_stack_schema + start;
  const int schema_length = t.KDT_node_info[g.reduce + 1].schema_start - start;
  const int kind = t.KDT_node_info[g.reduce].node_kind;
  reserve_stack(first + 1);
  // The entry of the leftmost symbol that carries a node (top + 1: none).
  int carrier = top + 1;
  for (int k = 0; k < schema_length; k++)
    if (top - schema[k] < carrier) carrier = top - schema[k];

  kdatc_node* result = nullptr;
  switch (action) {
    case 0: {  // pass
      int entry = top - schema[0];
      result = son_of(entry);
      if (entry != first) result->token.source_index = entry_token(first).source_index;
      break;
    }
    case 1:    // family
    case 6: {  // new list
      result = new_node(kind);
      result->is_list = action == 6;
      result->token.source_index = entry_token(first).source_index;
      if (!schema_length) result->token.code = entry_token(first).code;
      kdatc_node* last = nullptr;
      for (int k = schema_length - 1; k >= 0; k--) {
        kdatc_node* s = son_of(top - schema[k]);
        add_son(result, last, s);
        last = s;
      }
      close_sons(result, last);
      break;
    }
    case 2: {  // append: schema = [element, list]
      result = son_of(top - schema[1]);
      kdatc_node* element = son_of(top - schema[0]);
      kdatc_node* last = last_son(result);
      if (last) {
        last->brother = element;
        last->is_last_son = false;
      } else {
        result->son = element;
        element->is_first_son = true;
      }
      element->father = result;
      element->brother = nullptr;
      element->rank = ++result->son_count;
      element->is_last_son = true;
      if (result->is_list) result->father = element;
      break;
    }
    case 3: {  // prepend: schema = [list, element]
      result = son_of(top - schema[0]);
      kdatc_node* element = son_of(top - schema[1]);
      if (result->son) result->son->is_first_son = false;
      element->brother = result->son;
      element->father = result;
      element->is_first_son = true;
      element->is_last_son = !result->son;
      if (!result->son && result->is_list) result->father = element;
      result->son = element;
      result->son_count++;
      int rank = 1;
      for (kdatc_node* s = element; s; s = s->brother) s->rank = rank++;
      break;
    }
    case 4:
      result = error_node(first, top, &carrier);
      break;
    case 5:  // leaf
      result = leaf(top - schema[0], kind);
      break;
    default:
      kdtrap("kdatc", "tree action");
      return;
  }

  // Comments of the terminals that made no node: those before the carrier
  // go in front of the result's comment, in their order; the others after
  // the comment of its rightmost leaf.
  if (!v.no_comment) {
    auto carries_none = [&](int e) {
      return is_terminal(e) && entry_token(e).comment &&
             !(action == 4 ? is_error_son(e) : in_schema(schema, schema_length, top - e));
    };
    for (int e = carrier - 1; e >= first; e--)
      if (carries_none(e)) result->token.comment = join(entry_token(e).comment, result->token.comment);
    kdatc_node* l = nullptr;
    for (int e = carrier + 1; e <= top; e++) {
      if (!carries_none(e)) continue;
      if (!l) l = rightmost_leaf(result);
      l->token.comment = join(l->token.comment, entry_token(e).comment);
    }
  }
  v.stack[first] = result;
  v.current = result;
}

// After a global recovery: an ERROR node over the discarded entries, and
// n - 1 empty ones on the entries after it.
void error(long n) {
  kdatcvar_record& v = kdatcvar;
  v.error = true;
  if (n < 1) return;
  const kdpglobals_record& g = kdpglobals;
  const int first = g.top - g.pspl;
  reserve_stack(first + static_cast<int>(n));
  int carrier;
  kdatc_node* e = error_node(first, g.top, &carrier);
  v.stack[first] = e;
  for (long k = 1; k < n; k++) {
    kdatc_node* empty = new_node(KDATC_ERROR);
    empty->is_list = true;
    v.stack[first + k] = empty;
  }
  v.current = e;
}

void end() {
  kdatcvar_record& v = kdatcvar;
  if (v.current) {
    const kdtoken& last = kdsvar.token;
    if (!v.no_comment && last.comment && last.code == kdplocals.tables.eof_code) {
      kdatc_node* l = rightmost_leaf(v.current);
      if (l->token.comment != last.comment) l->token.comment = join(l->token.comment, last.comment);
    }
    v.current->father = nullptr;
  }
  if (v.level > 0 && --v.level == 0) {
    if (v.stack) kdrun_free(v.stack);
    v.stack = nullptr;
    v.stack_size = 0;
  }
}

}  // namespace

kdatc_node** kdatc_stack() { return kdatcvar.stack; }

kdatc_node* rightmost_son(kdatc_node* node) {
  kdatc_node* s = node->son;
  while (s && s->brother) s = s->brother;
  return s;
}

bool kdatc(int code, long argument) {
  kdatcvar_record& v = kdatcvar;
  switch (code) {
    case KD_INIT: {
      language_tables* record = kdplocals.record;
      kdcheck_magic_number(record->magic, KD_TABLES_MAGIC, "atc");
      v.tables = record->tree_tables;
      size_t before = v.node_size;
      v.node_size = sizeof(kdatc_node);
      v.no_comment = record->scanner_tables.flags.no_comment_store != 0;
      bool was_indexed = v.index_store;
      v.index_store = false;
      if (v.tables && v.tables->tree_pass) v.tables->tree_pass(KD_INIT);
      if (was_indexed != v.index_store) free_store();
      if (v.node_size < sizeof(kdatc_node)) v.node_size = sizeof(kdatc_node);
      v.node_size = (v.node_size + alignof(kdatc_node) - 1) / alignof(kdatc_node) * alignof(kdatc_node);
      if (before != v.node_size) free_store();
      return true;
    }
    case KD_BEGIN:
      v.current = nullptr;
      v.error = false;
      if (++v.level == 1) reserve_stack(kStackStep - 1);
      v.area = nullptr;
      v.area_used = 0;
      if (v.index.set) {
        v.index.index = 0;
        v.index.free = -1;
      }
      return true;
    case KD_ACTION:
      if (v.tables) reduce(static_cast<int>(argument));
      return true;
    case KD_ERROR:
      if (v.tables) error(argument);
      return true;
    case KD_END:
      end();
      return true;
    case KD_SEMPASS:
      if (v.tables && v.tables->tree_pass) v.tables->tree_pass(KD_ACTION);
      return true;
    case KD_CLOSE:
      free_store();
      if (v.level == 0 && v.stack) {
        kdrun_free(v.stack);
        v.stack = nullptr;
        v.stack_size = 0;
      }
      if (v.tables && v.tables->tree_pass) v.tables->tree_pass(KD_CLOSE);
      return true;
    default:
      fputs("The function \"kdatc\" is out of date with respect to its specification.\n",
            kdstderr ? kdstderr : stderr);
      kdexit(KD_EXIT_OUT_OF_DATE);
  }
}

void kdatc_oflw(kdindex_header* header, int old_line_nb, int) {
  kdatcvar_record& v = kdatcvar;
  if (header->line_nb <= v.line_count) return;
  v.lines = static_cast<char**>(kdrun_recalloc(v.lines, sizeof(char*) * static_cast<size_t>(v.line_count),
                                               sizeof(char*) * static_cast<size_t>(header->line_nb)));
  for (int l = old_line_nb < v.line_count ? v.line_count : old_line_nb; l < header->line_nb; l++)
    v.lines[l] = static_cast<char*>(kdrun_alloc(static_cast<size_t>(header->column_nb), v.node_size));
  v.line_count = header->line_nb;
}

void kdatc_sub_tree_erase(kdatc_node* node) {
  kdatcvar_record& v = kdatcvar;
  if (!v.index_store || !node) return;
  // Depth first with an explicit worklist of sons still to free, so that a
  // deep tree costs no deep recursion.
  kdatc_node* pending = node->son;
  while (pending) {
    kdatc_node* n = pending;
    pending = n->brother;
    if (n->son) {
      // Its sons go in front of what is left; n is freed after them.
      kdatc_node* last = n->son;
      while (last->brother) last = last->brother;
      last->brother = pending;
      pending = n->son;
    }
    v.index.set[n->node_no] = v.index.free;
    v.index.free = n->node_no;
  }
  node->son = nullptr;
  node->son_count = 0;
  if (node->is_list) node->father = nullptr;
}

// A tree constructor's tree as text, for comparing trees in tests.
#pragma once

#include <string>

#include "kdatc.h"
#include "kdstr.h"

// KIND(sons...) with the kinds named by `kind_names`, leaves with their
// text, comments as they are; "-" for no node.
inline std::string tree_text(const kdatc_node* n, const char* const* kind_names) {
  if (!n) return "-";
  std::string s = kind_names[n->kind];
  if (!n->son && n->token.string_id > 1) s += ":" + std::string(kdstrget(n->token.string_id));
  if (n->token.comment) s += n->token.comment;
  if (n->son) {
    s += "(";
    for (const kdatc_node* c = n->son; c; c = c->brother) s += (c == n->son ? "" : " ") + tree_text(c, kind_names);
    s += ")";
  }
  return s;
}

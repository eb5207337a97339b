// kdspf_labels.cpp: the token labels of terminal instances (see
// kdspf_yield.h).  Each label is a few appends to a varstr; the token tables
// of the forest are made on first use.
#include <cstring>

#include "kdparse.h"
#include "idag.h"
#include "kdspf.h"
#include "kdspf_yield.h"
#include "kdstr.h"
#include "kdtkn.h"
#include "nbest.h"

namespace {

// Characters of a form that a label escapes, so that the unfolded-DAG
// reader reads the label back as one form.
const char label_specials[] = "%()[]{|\\";

bool is_repair_Tij(int Tij) {
  const spf_outputG& g = spf.outputG;
  return g.repair_Tij_set != nullptr && kdba_bit_is_set(g.repair_Tij_set, Tij);
}

varstr* cat(varstr* vstr, const char* text) { return varstr_lcatenate(vstr, text, strlen(text)); }

}  // namespace

bool spf_is_a_suffix(const char* form, const char* name, int form_length, int name_length) {
  if (form_length <= name_length + 2) return false;
  const char* tail = form + form_length - name_length;
  return tail[-2] == '_' && tail[-1] == '_' && memcmp(tail, name, static_cast<size_t>(name_length)) == 0;
}

varstr* spf_concat_ff_tstr(varstr* vstr, const char* form, int Tij) {
  if (is_repair_Tij(Tij)) return vstr;
  const char* name = spf.compiledG.tstring[-XxYxZ_X(spf.outputG.Txixj2Tij_hd, Tij)];
  size_t form_length = strlen(form), name_length = strlen(name);
  vstr = varstr_lcatenate_with_escape(vstr, form, form_length, label_specials);
  // A form that already names its terminal is not named twice.
  if (spf_is_a_suffix(form, name, static_cast<int>(form_length), static_cast<int>(name_length))) return vstr;
  vstr = varstr_lcatenate(vstr, "__", 2);
  return varstr_lcatenate(vstr, name, name_length);
}

varstr* spf_tok_no2varstr_catenate(varstr* vstr, int Tij, int token) {
  spf_fill_Tij2tok_no();
  const spf_outputG& g = spf.outputG;
  kdtoken* tok = kdget_token(token);
  const char* comment = g.Tpq2comment[Tij] != 0 ? kdstrget(g.Tpq2comment[Tij]) : tok->comment;
  if (comment != nullptr && *comment != '\0') {
    vstr = cat(vstr, comment);
    vstr = varstr_catchar(vstr, ' ');
  }
  vstr = spf_concat_ff_tstr(vstr, kdstrget(tok->string_id), Tij);
  int lahead = nbest_SEMLEX_lahead != nullptr ? nbest_SEMLEX_lahead() : 0;
  if (lahead != 0 && token + 1 <= kdplocals.Mtok_no) {
    kdtoken* next = kdget_token(token + 1);
    if (next != nullptr && next->code == lahead) {
      vstr = varstr_catchar(vstr, ' ');
      if (next->comment != nullptr && *next->comment != '\0') {
        vstr = cat(vstr, next->comment);
        vstr = varstr_catchar(vstr, ' ');
      }
      vstr = varstr_lcatenate(vstr, "[|", 2);
      vstr = cat(vstr, kdstrget(next->string_id));
      vstr = varstr_lcatenate(vstr, "|]", 2);
    }
  }
  return vstr;
}

varstr* spf_Tpq2varstr_catenate(varstr* vstr, int Tij) {
  const int* list = spf_get_Tij2tok_no_stack(Tij);
  if (list[0] == 1) return spf_tok_no2varstr_catenate(vstr, Tij, list[1]);
  if (list[0] == 0) return vstr;
  vstr = varstr_catchar(vstr, '(');
  for (int k = 1; k <= list[0]; k++) {
    if (k > 1) vstr = varstr_lcatenate(vstr, " | ", 3);
    vstr = spf_tok_no2varstr_catenate(vstr, Tij, list[k]);
  }
  // The closing parenthesis ends the label: it is appended with its NUL,
  // which a bare character append does not write.
  return varstr_lcatenate(vstr, ")", 1);
}

namespace {

// Tij's comment becomes text followed by its former comment.  Two brace
// comments merge into one ("{a}" and "{b}" give "{a b}"); a text that is
// not one (a repair's "_error__t") is joined to the comment by a blank
// rather than losing its last character.
void spf_complete_Tpq2comment_body(varstr** merged, const char* text, size_t length, int Tij) {
  spf_outputG& g = spf.outputG;
  *merged = varstr_raz(*merged);
  *merged = varstr_lcatenate(*merged, text, length);
  if (g.Tpq2comment[Tij] != 0) {
    const char* comment = kdstrget(g.Tpq2comment[Tij]);
    if (text[length - 1] == '}' && comment[0] == '{') {
      (*merged)->current[-1] = ' ';
      *merged = cat(*merged, comment + 1);
    } else {
      *merged = varstr_lcatenate(*merged, " ", 1);
      *merged = cat(*merged, comment);
    }
  }
  g.Tpq2comment[Tij] = kdstr2save(varstr_tostr(*merged), varstr_length(*merged));
}

}  // namespace

void spf_complete_Tpq2comment(varstr* text, int p, int q) {
  spf_fill_Tij2tok_no();
  size_t length = varstr_length(text);
  if (length == 0) return;
  spf_outputG& g = spf.outputG;
  const XxYxZ_header& Tij_hd = g.Txixj2Tij_hd;
  varstr* merged = varstr_alloc(length + 64);
  if (q == idag.final_state) {
    // Nothing follows the range: the Tij that end where it starts.
    for (int T = 1, top = XxYxZ_top(Tij_hd); T <= top; T++)
      if (!XxYxZ_is_erased(Tij_hd, T) && XxYxZ_Z(Tij_hd, T) == p)
        spf_complete_Tpq2comment_body(&merged, varstr_tostr(text), length, T);
  } else {
    int T;
    XxYxZ_Yforeach(Tij_hd, q, T) {
      if (!XxYxZ_is_erased(Tij_hd, T)) spf_complete_Tpq2comment_body(&merged, varstr_tostr(text), length, T);
    }
  }
  varstr_free(merged);
}

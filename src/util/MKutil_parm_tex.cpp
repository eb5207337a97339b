// MKutil_parm_tex.cpp: the TeX documentation of parameter sets and of the
// blocks of a parameter file.  See MKutil_allparm.h.
//
// The output is a fragment for inclusion in a LaTeX document that loads index
// support (\index).  Labels: a set's introduction carries its type name t,
// key k of the whole form "t-k" (index entry "t!k"), a block with refer name
// r "refer-r".  The help texts of the sets are TeX already; the texts taken
// from a parameter file (types, refer names, keys, values) are escaped where
// they are printed, so that a file name such as "data_0.gz" reaches the page
// as written; labels and references keep the raw text.
#include <cstring>

#include "MKutil_allparm.h"

namespace {

const char* text_or_empty(const char* s) { return s ? s : ""; }

const char* text_of(const string_t& s) { return s.data ? s.data : ""; }

bool has_text(const char* s) { return s && *s; }

// out := text with TeX's special characters made printable.
void tex_escape(const char* text, string_t& out) {
  out.init("");
  char one[2] = {0, 0};
  for (const char* p = text_or_empty(text); *p; p++) {
    switch (*p) {
      case '%': case '#': case '$': case '&': case '_': case '{': case '}':
        one[0] = *p;
        out.concat("\\");
        out.concat(one);
        break;
      case '~':
        out.concat("\\textasciitilde{}");
        break;
      case '^':
        out.concat("\\textasciicircum{}");
        break;
      case '\\':
        out.concat("\\textbackslash{}");
        break;
      default:
        one[0] = *p;
        out.concat(one);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- one key

void ParmDescription::parm2tex_short(MKIO& io, const char* format, const char*) const {
  io.fprintf("{\\em ");
  io.fprintf(format, text_or_empty(name));
  io.fprintf("} %s", text_or_empty(short_help));
}

void ParmDescription::parm2tex(MKIO& io, const char* format) const {
  io.fprintf("%s\n\n", text_or_empty(long_help));
  io.fprintf("\\begin{description}\n");
  io.fprintf("\\item[Syntax] {\\bf ");
  io.fprintf(format, text_or_empty(name));
  io.fprintf("%s}\n\n", text_or_empty(type_text));
  io.fprintf("\\item[Default] %s\n\n", text_of(def_text));
  io.fprintf("\\item[Category] %s\n\n", impt2string(impt));
  if (values.nitems == 0) {
    io.fprintf("\\end{description}\n");
    return;
  }
  io.fprintf("\\item[Values] which can be used for this parameter\n\n");
  io.fprintf("\\begin{description}\n");
  for (int i = 0; i < values.nitems; i++)
    io.fprintf("\\item[%s]%s\n", text_of(values[i].value), text_or_empty(values[i].help));
  io.fprintf("\\end{description}\n");
  io.fprintf("\\end{description}\n");
}

// ---------------------------------------------------------------- one set

void ParmList::list_parm2tex(MKIO& io, const Mvec<ParmDescription>& list, parm_import_t c) const {
  if (c == PARM_NO_IMPORT) {
    io.fprintf("\n\n");
    for (int i = 0; i < list.nitems; i++) {
      const ParmDescription& d = list[i];
      io.fprintf("\\paragraph{");
      d.parm2tex_short(io, format, nullptr);
      io.fprintf("}\n\\label{%s-%s}\\index{%s!%s}\n", type, text_or_empty(d.name), type,
                 text_or_empty(d.name));
      d.parm2tex(io, format);
    }
    return;
  }
  if (find_some(list, c) == 0) return;
  io.fprintf("\\begin{description}\n");
  for (int i = 0; i < list.nitems; i++) {
    if (list[i].impt != c) continue;
    io.fprintf("\\item ");
    list[i].parm2tex(io, format);
  }
  io.fprintf("\\end{description}\n");
}

void ParmList::parm2tex(MKIO& io, parm_import_t c) const {
  Mvec<ParmDescription> list;
  build_description(list);
  if (c == PARM_NO_IMPORT) {
    io.fprintf("\\subsubsection{Introduction to %s parameters}\n\\label{%s}\n", type, type);
    io.fprintf("\\index{%s}\n", type);
    if (has_text(description)) io.fprintf("%s\n", description);
    io.fprintf("\\paragraph{Default settings}\n");
    io.fprintf("\\begin{verbatim}\n");
    verbose_save(io);
    io.fprintf("\\end{verbatim}\n\n");
    list_parm2tex(io, list, c);
    io.fprintf("\n");
    return;
  }
  if (find_some(list, c) == 0) return;
  io.fprintf("\\paragraph{%s parameters}\n", type);
  io.fprintf("\\index{%s}\n", type);
  if (has_text(description)) io.fprintf("%s\n", description);
  list_parm2tex(io, list, c);
  io.fprintf("\n");
}

void AllParmList::parm2tex(MKIO& io, const char* t, parm_import_t c) const {
  for (int i = 0; i < nitems; i++)
    if (std::strcmp(data[i]->type, t) == 0) data[i]->parm2tex(io, c);
}

// ---------------------------------------------------------------- blocks of a file

void subinstance(MKIO& io, const char* text, const AnyParmListTable& table) {
  string_t shown;
  tex_escape(text, shown);
  io.fprintf("%s", text_of(shown));
  if (table.fetch_parm_index_by_refer_name(text) >= 0) io.fprintf("(\\ref{refer-%s})", text);
  io.fprintf("\n");
}

void AnyParmList::instance2tex(MKIO& io, const AnyParmListTable& table,
                               Mvec<ParmDescription>& descriptions) const {
  string_t t, r;
  tex_escape(type, t);
  tex_escape(text_of(refer), r);
  io.fprintf("\\subsubsection{%s %s}\n", text_of(t), text_of(r));
  io.fprintf("\\label{refer-%s}\n", text_of(refer));
  io.fprintf("{\\bf %s} %s %s\n", text_of(t), text_of(r), "\\{");
  io.fprintf("\\begin{itemize}\n");
  for (int i = 0; i < entries.nitems; i++) {
    const KeyValue& kv = entries[i];
    string_t key;
    tex_escape(text_of(kv.key), key);
    io.fprintf("\\item %s=", text_of(key));
    if (!kv.is_list()) {
      subinstance(io, kv.value.data, table);
    } else {
      io.fprintf("%s", "\\{");
      for (int k = 0; k < kv.values.nitems; k++) {
        subinstance(io, text_of(kv.values[k]), table);
        if (k + 1 < kv.values.nitems) io.fprintf("%c", ',');
      }
      io.fprintf("%s", "\\}");
    }
    const ParmDescription* d = find_description(kv.key, &descriptions);
    if (d) io.fprintf(" \\# %s", text_or_empty(d->short_help));
  }
  io.fprintf("\\end{itemize}\n");
  io.fprintf("%s\n", "\\}");
}

void AnyParmListTable::instance2tex(MKIO& io, const char* t, AllParmList& sets) const {
  bool any = false;
  for (int i = 0; i < blocks.nitems && !any; i++) any = blocks[i].type && blocks[i].type == t;
  if (!any) return;
  io.fprintf("\\section{%s objects}\n", t);
  // Without a set of the type the blocks are still written, without help.
  Mvec<ParmDescription> list;
  if (const ParmList* set = sets.find_type(t)) {
    set->parm2tex(io, PARM_NO_IMPORT);
    set->build_description(list);
  }
  for (int i = 0; i < blocks.nitems; i++)
    if (blocks[i].type == t) blocks[i].instance2tex(io, *this, list);
}

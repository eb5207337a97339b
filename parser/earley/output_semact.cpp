// output_semact.cpp: the forest output module (see output_semact.h).
#include "output_semact.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "for_semact.h"
#include "idag.h"
#include "idag_index.h"
#include "kdearley_main.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdparse.h"
#include "kdsem_mngr.h"
#include "kdspf.h"
#include "kdspf_yield.h"
#include "kdstr.h"
#include "kdstream.h"
#include "kdtime.h"
#include "kdtkn.h"

FILE* xml_file;

namespace {

const char ME[] = "output_semact";

const char* xml_file_name;
const char* odag_file_name;
FILE* odag_file;
bool is_print_headers, is_print_xml_headers;
// The document is open on xml_file (its headers are written).
bool is_document_open;
bool is_exit_hook_set;
// The streams are files of the module's own (else the program's output).
bool is_own_xml_file, is_own_odag_file;
long sentence_id;
int maxxt;
int offset;
// Scratch file for texts that go into XML comments: the listing functions
// print on a stream, and the text is filtered on its way to the XML.
FILE* comment_scratch;

spf_outputG& G() { return spf.outputG; }

// ---------------------------------------------------------------- escaping

// Appends one byte as XML character data or attribute text.  Control bytes,
// which XML cannot carry even as references, are written as a backslash
// and three octal digits; bytes from 128 up are ISO-8859-1 characters.
void put_escaped_char(FILE* f, unsigned char c, bool only_amp) {
  if (c == '&') {
    fputs("&amp;", f);
  } else if (only_amp) {
    putc(c, f);
  } else if (c == '<') {
    fputs("&lt;", f);
  } else if (c == '>') {
    fputs("&gt;", f);
  } else if (c == '"') {
    fputs("&quot;", f);
  } else if ((c < 32 && c != '\t' && c != '\n' && c != '\r') || c == 127) {
    fprintf(f, "\\%03o", c);
  } else {
    putc(c, f);
  }
}

void put_escaped(FILE* f, const char* text, size_t length) {
  for (size_t k = 0; k < length; k++) put_escaped_char(f, static_cast<unsigned char>(text[k]), false);
}
void put_escaped(FILE* f, const char* text) { put_escaped(f, text, strlen(text)); }

// Writes text inside an XML comment: "--" may not occur there, nor a "-"
// just before the closing "-->", so a blank separates such dashes.
void put_comment_text(FILE* f, const char* text, size_t length) {
  for (size_t k = 0; k < length; k++) {
    unsigned char c = static_cast<unsigned char>(text[k]);
    if ((c < 32 && c != '\t' && c != '\n' && c != '\r') || c == 127) {
      fprintf(f, "\\%03o", c);
      continue;
    }
    putc(c, f);
    if (c == '-' && (k + 1 == length || text[k + 1] == '-')) putc(' ', f);
  }
}

// ------------------------------------------------------------------ names

const char* nt_name(int Aij) { return spf.compiledG.ntstring[XxYxZ_X(G().Axixj2Aij_hd, Aij)]; }
int Aij_lb(int Aij) { return XxYxZ_Y(G().Axixj2Aij_hd, Aij); }
int Aij_ub(int Aij) { return XxYxZ_Z(G().Axixj2Aij_hd, Aij); }
const char* t_name(int Tij) { return spf.compiledG.tstring[-XxYxZ_X(G().Txixj2Tij_hd, Tij)]; }
int Tij_lb(int Tij) { return XxYxZ_Y(G().Txixj2Tij_hd, Tij); }
int Tij_ub(int Tij) { return XxYxZ_Z(G().Txixj2Tij_hd, Tij); }
// A Tij that the error recovery made: a negative state, or marked as a
// repair instance.
bool is_recovery_Tij(int Tij) {
  const KDBA repairs = G().repair_Tij_set;
  return Tij_lb(Tij) < 0 || Tij_ub(Tij) < 0 || (repairs != nullptr && kdba_bit_is_set(repairs, Tij));
}

bool has_prefix(const char* s, const char* p) { return strncmp(s, p, strlen(p)) == 0; }
bool has_longer_suffix(const char* s, const char* x) {
  size_t n = strlen(s), m = strlen(x);
  return n > m && strcmp(s + n - m, x) == 0;
}

// The last token of the sentence (the readers' token buffer may hold more).
int last_input_token() { return idag.last_tok > kdplocals.Mtok_no ? kdplocals.Mtok_no : idag.last_tok; }

// ------------------------------------------------------------------ files

void end_run_at_exit() { output_semact_end_run(); }

// The stream of a letter, opened at its first use in the run.  A file that
// cannot be created ends the run with KD_EXIT_ERROR after the message, as
// an option that cannot be obeyed does: every later sentence would lose
// its output the same way.
FILE* stream_for(char letter) {
  bool is_odag = letter == 'd';
  FILE** stream = is_odag ? &odag_file : &xml_file;
  const char* name = is_odag ? odag_file_name : xml_file_name;
  if (*stream != nullptr) return *stream;
  (is_odag ? is_own_odag_file : is_own_xml_file) = name != nullptr;
  if (name == nullptr) {
    *stream = kdstdout;
  } else {
    *stream = kdstream_create(name, false);
    if (*stream == nullptr) {
      fprintf(kdstderr, "%s: Cannot open (create) ", ME);
      kdperror(name);
      kdexit(KD_EXIT_ERROR);
    }
  }
  // The closing tag goes out before the outputs are checked and closed.
  kdstream_at_end(end_run_at_exit);
  if (!is_exit_hook_set) {
    atexit(end_run_at_exit);
    is_exit_hook_set = true;
  }
  return *stream;
}

// The program's output stream is only flushed; a file of ours is closed.
void close_stream(FILE** stream, bool is_own) {
  if (*stream != nullptr && is_own) fclose(*stream);
  if (*stream != nullptr && !is_own && *stream == kdstdout) fflush(*stream);
  *stream = nullptr;
}

void write_document_headers(FILE* f) {
  if (is_document_open || !is_print_xml_headers) return;
  is_document_open = true;
  fputs("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n", f);
  fputs("<DOCUMENT parserGenerator=\"kdlfg\">\n", f);
  if (!is_print_headers) return;
  time_t now = time(nullptr);
  const char* date = ctime(&now);
  fputs("\n<!-- ********************************************************************\n\tThe file \"", f);
  const char* name = xml_file_name != nullptr ? xml_file_name : "stdout";
  put_comment_text(f, name, strlen(name));
  fputs("\" contains the LFG parse forest in XML format\n\twhich has been generated on ", f);
  put_comment_text(f, date != nullptr ? date : "?\n", strlen(date != nullptr ? date : "?\n"));
  fputs("\tby the KEDRAN(*) LFG processor KDLFG(*)\n", f);
  fputs("\t(*) KEDRAN is the toolkit this parser is built with, KDLFG its LFG processor\n", f);
  fputs("     ******************************************************************** -->\n\n", f);
}

// ---------------------------------------------------------------- XML

// The Pij as the forest listing writes it, inside an XML comment.
void write_iprod_comment(FILE* f, int Pij) {
  if (comment_scratch == nullptr) comment_scratch = tmpfile();
  fputs("      <!-- ", f);
  if (comment_scratch != nullptr) {
    rewind(comment_scratch);
    spf_print_iprod(comment_scratch, Pij, "", "");
    long length = ftell(comment_scratch);
    rewind(comment_scratch);
    if (length > 0) {
      char* text = static_cast<char*>(kdcont_malloc(static_cast<size_t>(length)));
      size_t got = fread(text, 1, static_cast<size_t>(length), comment_scratch);
      put_comment_text(f, text, got);
      kdcont_free(text);
    }
  }
  fputs(" -->\n", f);
}

void write_sentence_start(FILE* f) {
  fprintf(f, "<E sid=\"E%ld\"", sentence_id);
  fputs(" input=\"", f);
  // The texts of the sentence's tokens; tokens without text (the
  // language's punctuation) are left out, so that one blank separates two
  // texts.
  int last = last_input_token();
  bool first = true;
  for (int tok = 1; tok <= last; tok++) {
    const char* text = kdstrget(kdget_token(tok)->string_id);
    if (*text == '\0') continue;
    if (!first) putc(' ', f);
    put_escaped(f, text);
    first = false;
  }
  fprintf(f, "\" rcvr=\"%i\">\n", G().is_error_detected ? 1 : 0);
}

// The terminal name up to its first "_".
void write_short_name(FILE* f, const char* name) {
  const char* cut = strchr(name, '_');
  put_escaped(f, name, cut != nullptr ? static_cast<size_t>(cut - name) : strlen(name));
}

void write_forest(FILE* f) {
  spf_outputG& g = G();
  KDBA Aij_set = kdba_calloc(g.maxxnt + 1);
  KDBA Pij_set = kdba_calloc(g.maxxprod + 1);
  // The Aij that span input and their productions.  An Aij over an empty
  // span has no element and is never referenced, so it is not counted.
  for (int A = 1; A <= g.maxnt; A++) {
    if (Aij_lb(A) >= Aij_ub(A)) continue;
    for (int e = spf_Aij_list_first(A); g.outputG_rhs[e].lispro != 0; e++) {
      int p = g.outputG_rhs[e].lispro;
      if (p <= 0) continue;
      kdba_1_bit(Pij_set, p);
      kdba_1_bit(Aij_set, A);
      for (int k = g.outputG_lhs[p].init_prod; g.outputG_rhs[k].lispro != 0; k++) {
        int X = g.outputG_rhs[k].lispro;
        if (X > 0 && (X > g.maxnt || Aij_lb(X) < Aij_ub(X))) kdba_1_bit(Aij_set, X);
      }
    }
  }
  long t_nb = 0;
  for (int T = 1; T <= maxxt; T++) {
    int count = spf_get_Tij2tok_no_stack(T)[0];
    t_nb += is_recovery_Tij(T) || count == 0 ? 1 : count;
  }
  fprintf(f, "<parse_forest t_nb=\"%ld\" nt_nb=\"%ld\" prod_nb=\"%ld\">\n", t_nb, static_cast<long>(kdba_cardinal(Aij_set)),
          static_cast<long>(kdba_cardinal(Pij_set)));
  fprintf(f, "  <axiom idref=\"E%ldN%ld\"/>\n", sentence_id, static_cast<long>(g.root));

  fputs("  <terminals>\n", f);
  for (int T = 1; T <= maxxt; T++) {
    const char* real_name = t_name(T);
    long lb = Tij_lb(T), ub = Tij_ub(T);
    if (is_recovery_Tij(T)) {
      fprintf(f, "    <terminal id=\"T%ld\" rcvr=\"+\" name=\"", static_cast<long>(T));
      write_short_name(f, real_name);
      fputs("\" realName=\"", f);
      put_escaped(f, real_name);
      fprintf(f, "\" lb=\"%ld\" ub=\"%ld\"/>\n", lb, ub);
      continue;
    }
    const int* tokens = spf_get_Tij2tok_no_stack(T);
    // A Tij without a token still has its element (with an empty form), so
    // that every reference to it resolves.
    for (int k = 1; k <= (tokens[0] > 0 ? tokens[0] : 1); k++) {
      fprintf(f, "    <terminal id=\"T%ld\" name=\"", static_cast<long>(T));
      write_short_name(f, real_name);
      fputs("\" realName=\"", f);
      put_escaped(f, real_name);
      fputs("\" form=\"", f);
      if (tokens[0] > 0) put_escaped(f, kdstrget(kdget_token(tokens[k])->string_id));
      fprintf(f, "\" lb=\"%ld\" ub=\"%ld\"/>\n", lb, ub);
    }
  }
  fputs("  </terminals>\n", f);

  fputs("  <non_terminals>\n", f);
  for (int A = kdba_scan(Aij_set, 0); A >= 0; A = kdba_scan(Aij_set, A)) {
    long lb = Aij_lb(A), ub = Aij_ub(A);
    fprintf(f, "    <non_terminal id=\"N%ld\"%s name=\"", static_cast<long>(A), A > g.maxnt ? " rcvr=\"+\"" : "");
    put_escaped(f, nt_name(A));
    if (A > g.maxnt) {
      fprintf(f, "\" lb=\"%ld\" ub=\"%ld\"/>\n", lb, ub);
      continue;
    }
    fprintf(f, "\" lb=\"%ld\" ub=\"%ld\">\n", lb, ub);
    for (int e = spf_Aij_list_first(A); g.outputG_rhs[e].lispro != 0; e++) {
      int p = g.outputG_rhs[e].lispro;
      if (p > 0)
        fprintf(f, "      <rule idref=\"E%ldR_%ld_%ld\"/>\n", sentence_id, static_cast<long>(p),
                static_cast<long>(g.outputG_lhs[p].prod));
    }
    fputs("    </non_terminal>\n", f);
  }
  fputs("  </non_terminals>\n", f);

  fputs("  <rules>\n", f);
  for (int p = kdba_scan(Pij_set, 0); p >= 0; p = kdba_scan(Pij_set, p)) {
    fprintf(f, "    <rule id=\"E%ldR_%ld_%ld\">\n", sentence_id, static_cast<long>(p), static_cast<long>(g.outputG_lhs[p].prod));
    write_iprod_comment(f, p);
    fprintf(f, "      <lhs_node idref=\"E%ldN%ld\"/>\n", sentence_id, static_cast<long>(g.outputG_lhs[p].lhs));
    for (int k = g.outputG_lhs[p].init_prod; g.outputG_rhs[k].lispro != 0; k++) {
      int X = g.outputG_rhs[k].lispro;
      if (X < 0)
        fprintf(f, "      <rhs_node idref=\"E%ldT%ld\"/>\n", sentence_id, static_cast<long>(-X));
      else if (X > g.maxnt || Aij_lb(X) < Aij_ub(X))
        fprintf(f, "      <rhs_node idref=\"E%ldN%ld\"/>\n", sentence_id, static_cast<long>(X));
    }
    fputs("    </rule>\n", f);
  }
  fputs("  </rules>\n", f);
  fputs("</parse_forest>\n", f);
  kdcont_free(Aij_set);
  kdcont_free(Pij_set);
}

// ------------------------------------------------------------ unique tree

void indent(FILE* f) {
  for (int k = 0; k < offset; k++) fputs("  ", f);
}

// Reads one F element of a comment at s: "<F" attributes ">" text "</F>".
// Answers the position after it, or null when the text is not one.
const char* skip_F_element(const char* s, const char* end) {
  if (end - s < 3 || s[0] != '<' || s[1] != 'F') return nullptr;
  s += 2;
  for (;;) {
    const char* blank = s;
    while (s < end && (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r')) s++;
    if (s < end && *s == '>') break;
    if (s == blank) return nullptr;
    const char* name = s;
    while (s < end && (isalnum(static_cast<unsigned char>(*s)) || *s == '_' || *s == '-' || *s == '.' || *s == ':')) s++;
    if (s == name || s >= end || *s != '=') return nullptr;
    s++;
    if (s >= end || *s != '"') return nullptr;
    s++;
    while (s < end && *s != '"' && *s != '<') s++;
    if (s >= end || *s != '"') return nullptr;
    s++;
  }
  s++;
  while (s < end && *s != '<') s++;
  if (end - s < 4 || strncmp(s, "</F>", 4) != 0) return nullptr;
  return s + 4;
}

// The group's text holds only F elements (and blanks between them).
bool is_F_group(const char* s, const char* end) {
  bool any = false;
  for (;;) {
    while (s < end && (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r')) s++;
    if (s == end) return any;
    s = skip_F_element(s, end);
    if (s == nullptr) return false;
    any = true;
  }
}

// The word number of the first F element of a group ("E..F<number>"), or -1.
long first_word_number(const char* s, const char* end) {
  const char* quote = static_cast<const char*>(memchr(s, '"', static_cast<size_t>(end - s)));
  while (quote != nullptr && quote + 1 < end && quote[1] != 'E')
    quote = static_cast<const char*>(memchr(quote + 1, '"', static_cast<size_t>(end - quote - 1)));
  if (quote == nullptr || quote + 1 >= end) return -1;
  const char* F = static_cast<const char*>(memchr(quote + 1, 'F', static_cast<size_t>(end - quote - 1)));
  if (F == nullptr) return -1;
  long number = 0;
  for (const char* d = F + 1; d < end && *d >= '0' && *d <= '9'; d++)
    if (number < 100000000) number = number * 10 + (*d - '0');
  return number;
}

// The text of a token's comment inside its T element: each brace group of
// F elements as it is (only "&" escaped), a group whose first word does not
// come after the last one written being skipped; any other comment text is
// written as character data.
void write_token_comment(FILE* f, const char* comment) {
  if (comment == nullptr || *comment == '\0') return;
  const char* end = comment + strlen(comment);
  long last_word = -1;
  bool written = false;
  for (const char* s = comment; s < end;) {
    const char* open = static_cast<const char*>(memchr(s, '{', static_cast<size_t>(end - s)));
    if (open == nullptr) break;
    const char* close = static_cast<const char*>(memchr(open, '}', static_cast<size_t>(end - open)));
    if (close == nullptr) break;
    if (is_F_group(open + 1, close)) {
      long word = first_word_number(open + 1, close);
      if (!written || word > last_word) {
        for (const char* c = open + 1; c < close; c++) put_escaped_char(f, static_cast<unsigned char>(*c), true);
        last_word = word;
        written = true;
      }
    }
    s = close + 1;
  }
  if (!written) put_escaped(f, comment);
}

void xml_print_unique_tree(FILE* f, int A, KDBA on_path) {
  spf_outputG& g = G();
  if (Aij_lb(A) == Aij_ub(A) && Aij_lb(A) > 0) return;
  // A cyclic forest must not make the first-production walk loop.
  if (kdba_bit_is_set(on_path, A)) return;
  int P = 0;
  if (A <= g.maxxnt && !spf_is_special_Aij(A))
    for (int e = spf_Aij_list_first(A); g.outputG_rhs[e].lispro != 0; e++)
      if (g.outputG_rhs[e].lispro > 0) {
        P = g.outputG_rhs[e].lispro;
        break;
      }
  if (P == 0) return;
  const char* name = nt_name(A);
  bool transparent = (has_prefix(name, "DISJ__") && strlen(name) > 6) || name[0] == '[' ||
                     has_longer_suffix(name, "___PLUS") || has_longer_suffix(name, "___STAR");
  kdba_1_bit(on_path, A);
  if (!transparent) {
    indent(f);
    fputs("<node name=\"", f);
    put_escaped(f, name);
    fprintf(f, "\" lb=\"%ld\" ub=\"%ld\" id=\"E%ldR_%ld_%ld\">\n", static_cast<long>(Aij_lb(A)),
            static_cast<long>(Aij_ub(A)), sentence_id, static_cast<long>(P), static_cast<long>(g.outputG_lhs[P].prod));
    offset++;
  }
  for (int k = g.outputG_lhs[P].init_prod; g.outputG_rhs[k].lispro != 0; k++) {
    int X = g.outputG_rhs[k].lispro;
    if (X > 0) {
      xml_print_unique_tree(f, X, on_path);
      continue;
    }
    int T = -X;
    indent(f);
    fprintf(f, "<T id=\"E%ldT%ld\" name=\"", sentence_id, static_cast<long>(T));
    put_escaped(f, t_name(T));
    fputs("\">\n", f);
    offset++;
    indent(f);
    if (is_recovery_Tij(T)) {
      fputs("<!-- (error) -->", f);
    } else {
      const int* tokens = spf_get_Tij2tok_no_stack(T);
      if (tokens[0] > 0) write_token_comment(f, kdget_token(tokens[1])->comment);
    }
    putc('\n', f);
    offset--;
    indent(f);
    fputs("</T>\n", f);
  }
  kdba_0_bit(on_path, A);
  if (!transparent) {
    offset--;
    indent(f);
    fputs("</node>\n", f);
  }
}

void xml_output(FILE* f, bool unique) {
  write_document_headers(f);
  write_sentence_start(f);
  if (unique) {
    fputs("<c_structure>\n", f);
    offset = 1;
    KDBA on_path = kdba_calloc(G().maxxnt + 1);
    xml_print_unique_tree(f, G().root, on_path);
    kdcont_free(on_path);
    fputs("</c_structure>\n", f);
  } else {
    write_forest(f);
  }
  fputs("</E>\n", f);
}

[[noreturn]] void not_built(const char* what) {
  kdtrap(ME, what);
  kdexit(KD_EXIT_FATAL);
}

// ------------------------------------------------------------------ hooks

bool output_sem_pass() {
  char letter = output_sem_pass_arg;
  sentence_id = easy_get_sentence_no();
  maxxt = -G().minus_Tij_nb;
  FILE* f = stream_for(letter);
  if (f == nullptr) return false;
  switch (letter) {
    case 'F':
      spf_print_bu_forest(kdstdout, G().root);
      putc('\n', kdstdout);
      break;
    case 'f': spf_print_bu_forest(kdstdout, G().root); break;
    case 'i': spf_print_signature(kdstdout, "Forest signature: "); break;
    case 't': spf_unfold(); break;
    case 'd': spf_yield2dfa(f, false); break;
    case 'X':
    case 'x':
      // A sentence without a parse has no forest to write.
      if (G().root != 0) xml_output(f, letter == 'X');
      break;
    case 'E':
      not_built("output_sem_pass (this executable has been compiled without the -Dchunker option ; you can't call the "
                "chunker output)");
    case 'S':
      not_built("output_sem_pass (this executable has been compiled without the -Dphrases option ; you can't call the "
                "phrases output)");
    case 'p':
      not_built("output_sem_pass (this executable has been compiled without the -Dproper option ; you can't call the "
                "proper output)");
    default: not_built("output_sem_pass (unknown action for output_semact module)");
  }
  if (is_print_time) {
    char label[32];
    snprintf(label, sizeof label, "\tOutput (%c)", letter);
    kdtime(1, label);
  }
  return true;
}

// Per sentence: what was written reaches the files, which stay open.
void output_sem_final() {
  if (xml_file != nullptr) fflush(xml_file);
  if (odag_file != nullptr) fflush(odag_file);
}

bool output_args_decode(int* i, int argc, char** argv) {
  const char* a = argv[*i];
  if (a[0] != '-' || a[1] == '\0') return false;
  const char* o = a + 1;
  auto is = [o](const char* s, const char* l) { return strcmp(o, s) == 0 || (l != nullptr && strcmp(o, l) == 0); };
  auto path = [&](const char** to, const char* option) {
    if (*i + 1 >= argc) {
      fprintf(kdstderr, "%s: a pathname must follow the \"%s\" option;\n", ME, option);
      return false;
    }
    *to = argv[++*i];
    kdstream_will_write(*to);
    return true;
  };
  if (is("xml", nullptr)) return path(&xml_file_name, "xml");
  if (is("odag", nullptr)) return path(&odag_file_name, "odag");
  if (is("ph", "print_headers")) return is_print_headers = is_print_xml_headers = true;
  if (is("pxh", "print_xml_header")) return is_print_xml_headers = true;
  return false;
}

const char* output_args_usage() {
  return "\t\t-xml pathname,\n"
         "\t\t-odag pathname,\n"
         "\t\t-ph, -print_headers,\n"
         "\t\t-pxh, -print_xml_header\n"
         "\t\t-odag,\n";
}

const char* output_ME() { return ME; }

}  // namespace

void output_semact_end_run() {
  // The program's output stream may have been replaced since (tests do),
  // and then is not ours to write on.
  bool can_write = xml_file != nullptr && (is_own_xml_file || xml_file == kdstdout);
  if (can_write && is_document_open) fputs("</DOCUMENT>\n", xml_file);
  is_document_open = false;
  close_stream(&xml_file, is_own_xml_file);
  close_stream(&odag_file, is_own_odag_file);
  if (comment_scratch != nullptr) fclose(comment_scratch);
  comment_scratch = nullptr;
}

void output_semact() {
  // A new run (tests register the modules more than once per process).
  output_semact_end_run();
  xml_file_name = odag_file_name = nullptr;
  is_print_headers = is_print_xml_headers = false;
  for_semact.pass = output_sem_pass;
  for_semact.final = output_sem_final;
  for_semact.args_decode = output_args_decode;
  for_semact.usage = output_args_usage;
  for_semact.name = output_ME;
}

int easy_get_sentence_no() {
  // The first comment of the sentence: token 1 is the language's start
  // marker in this build's readers, so the first word's comment is the
  // first one met.
  const char* comment = nullptr;
  int last = last_input_token();
  for (int tok = 1; tok <= last && comment == nullptr; tok++) {
    const char* c = kdget_token(tok)->comment;
    if (c != nullptr && *c != '\0') comment = c;
  }
  if (comment == nullptr) return 0;
  const char* E = strstr(comment, "\"E");
  if (E == nullptr) return 0;
  const char* F = strchr(E + 2, 'F');
  if (F == nullptr) return 0;
  long number = 0;
  for (const char* d = E + 2; d < F; d++) {
    if (*d < '0' || *d > '9') return 0;
    number = number * 10 + (*d - '0');
    if (number > 0x7fffffff) return 0;
  }
  return static_cast<int>(number);
}

int seek_Aij(const char* name, int Pij) {
  int A = G().outputG_lhs[Pij].lhs;
  return strcmp(nt_name(A), name) == 0 ? A : 0;
}

int seek_prefix_Aij(const char* prefix, int Pij) {
  int A = G().outputG_lhs[Pij].lhs;
  return has_prefix(nt_name(A), prefix) ? A : 0;
}

// Conformance run over the standard library sources shipped as rendered HTML
// with the toolchain's documentation: decode each source page, lex it, parse
// it as a file of items, reparse every function with a body on its own as a
// complete function item, and check that printing gives back the input
// tokens. Shared by tools/corpus.cpp and the corpus test.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/lexer.hpp"
#include "syntax/literal.hpp"
#include "syntax/parse.hpp"
#include "syntax/parser.hpp"
#include "syntax/tree.hpp"

namespace corpus {

namespace fs = std::filesystem;

// Decodes the HTML text of `s` (no tags): named entities for the characters
// HTML escapes, and numeric ones in decimal or hexadecimal. An unknown or
// malformed entity stays as written.
inline std::string unescape_html(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out.push_back(s[i]);
      continue;
    }
    size_t semi = s.find(';', i);
    if (semi == std::string_view::npos || semi - i > 10) {
      out.push_back('&');
      continue;
    }
    std::string_view name = s.substr(i + 1, semi - i - 1);
    std::string rep;
    if (name == "lt") rep = "<";
    else if (name == "gt") rep = ">";
    else if (name == "amp") rep = "&";
    else if (name == "quot") rep = "\"";
    else if (name == "apos") rep = "'";
    else if (name == "nbsp") syntax::append_utf8(rep, 0xA0);
    else if (name.size() >= 2 && name[0] == '#') {
      bool hex = name[1] == 'x' || name[1] == 'X';
      std::string digits(name.substr(hex ? 2 : 1));
      char* end = nullptr;
      unsigned long cp = digits.empty() ? 0 : std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
      if (!digits.empty() && end && *end == '\0' && cp > 0 && cp < 0x110000)
        syntax::append_utf8(rep, static_cast<uint32_t>(cp));
    }
    if (rep.empty()) {
      out.push_back('&');
      continue;
    }
    out += rep;
    i = semi;
  }
  return out;
}

// The source text of a rendered source page: the contents of its code block
// with tags removed, the line-number anchors (`<a ... data-nosnippet>N</a>`)
// removed with their text, and entities decoded. nullopt when the page has
// no code block.
inline std::optional<std::string> decode_source_page(std::string_view html) {
  size_t pre = html.find("<pre class=\"rust\">");
  if (pre == std::string_view::npos) return std::nullopt;
  size_t code = html.find("<code>", pre);
  if (code == std::string_view::npos) return std::nullopt;
  size_t begin = code + 6;
  size_t end = html.find("</code></pre>", begin);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view body = html.substr(begin, end - begin);
  std::string text;
  text.reserve(body.size());
  size_t i = 0;
  while (i < body.size()) {
    size_t lt = body.find('<', i);
    if (lt == std::string_view::npos) lt = body.size();
    text.append(body.substr(i, lt - i));
    if (lt == body.size()) break;
    size_t gt = body.find('>', lt);
    if (gt == std::string_view::npos) break;
    std::string_view tag = body.substr(lt, gt - lt + 1);
    i = gt + 1;
    if (tag.find("data-nosnippet") != std::string_view::npos && tag.rfind("<a ", 0) == 0) {
      size_t close = body.find("</a>", i);
      if (close == std::string_view::npos) break;
      i = close + 4;
    }
  }
  return unescape_html(text);
}

// A function or file that did not parse, or did not print back the same.
struct Failure {
  std::string file;      // path relative to the corpus root
  std::string function;  // empty for a whole-file failure
  uint32_t line = 0;     // 0 when at the end of the input
  uint32_t col = 0;
  std::string message;
  std::string snippet;
  bool round_trip = false;  // printing or the reparsed tree differed (else: a parse error)
};

struct Stats {
  size_t files = 0;
  size_t files_parsed = 0;
  size_t functions = 0;
  size_t functions_parsed = 0;
  size_t skipped_default = 0;  // `default fn` (not a function item on its own)
  size_t tokens = 0;
  std::vector<Failure> failures;
};

// Allow-list entry: a file (and optionally one function in it) whose parse
// failure is accepted because it uses syntax that is not stable Rust.
struct Allowed {
  std::string_view file;
  std::string_view function;  // empty: every failure in the file
  std::string_view feature;
};

inline bool is_allowed(const Failure& f, const std::vector<Allowed>& allow) {
  if (f.round_trip) return false;
  for (const Allowed& a : allow)
    if (a.file == f.file && (a.function.empty() || a.function == f.function)) return true;
  return false;
}

// Same tokens with the same spans, spacing and group spans.
inline bool same_tokens(const syntax::TokenStream& a, const syntax::TokenStream& b, size_t* at) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const syntax::Token& x = a[i];
    const syntax::Token& y = b[i];
    bool same = x.same_as(y) && x.span == y.span;
    if (same && x.kind == syntax::TokenKind::Punct) same = x.spacing == y.spacing;
    if (same && (x.is_open() || x.is_close())) same = x.group_span == y.group_span && x.match == y.match;
    if (!same) {
      *at = i;
      return false;
    }
  }
  *at = n;
  return a.size() == b.size();
}

inline std::string line_snippet(std::string_view src, uint32_t line) {
  if (line == 0) return "<end of input>";
  size_t pos = 0;
  for (uint32_t l = 1; l < line && pos != std::string_view::npos; ++l) {
    pos = src.find('\n', pos);
    if (pos != std::string_view::npos) ++pos;
  }
  if (pos == std::string_view::npos) return "";
  size_t end = src.find('\n', pos);
  std::string s(src.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
  size_t first = s.find_first_not_of(" \t");
  s = first == std::string::npos ? "" : s.substr(first);
  if (s.size() > 120) s = s.substr(0, 117) + "...";
  return s;
}

inline std::string function_name(const syntax::Node& fn) {
  const syntax::Node* sig = fn.find(syntax::NodeKind::Signature);
  if (!sig) return "?";
  syntax::SignatureParts p = syntax::signature_parts(*sig);
  if (!p.name) return "?";
  // The name may come inside an invisible group (a NoneGroup node).
  const syntax::Node* id = p.name;
  if (id->is(syntax::NodeKind::NoneGroup) && id->kids.size() == 3) id = &id->kids[1];
  const syntax::Token* t = id->first_token();
  return t && t->is_ident() ? t->text : "?";
}

inline void add_error(Stats& st, std::string_view file, std::string function, const syntax::Error& e,
                      const syntax::SourceMap& map, std::string_view src) {
  Failure f;
  f.file = std::string(file);
  f.function = std::move(function);
  syntax::SourceMap::LineCol lc = map.get(e.span());
  f.line = lc.line;
  f.col = lc.col;
  f.message = e.message();
  f.snippet = line_snippet(src, lc.line);
  st.failures.push_back(std::move(f));
}

inline void add_mismatch(Stats& st, std::string_view file, std::string function, const syntax::TokenStream& in,
                         const syntax::TokenStream& out, size_t at, const syntax::SourceMap& map,
                         std::string_view src) {
  Failure f;
  f.file = std::string(file);
  f.function = std::move(function);
  f.round_trip = true;
  const syntax::Token* t = at < in.size() ? &in[at] : (in.size() ? &in[in.size() - 1] : nullptr);
  if (t) {
    syntax::SourceMap::LineCol lc = map.get(t->span);
    f.line = lc.line;
    f.col = lc.col;
  }
  f.message = "printed tokens differ at token " + std::to_string(at) + " (input " + std::to_string(in.size()) +
              " tokens, printed " + std::to_string(out.size()) + ")";
  f.snippet = line_snippet(src, f.line);
  st.failures.push_back(std::move(f));
}

// A whole source file's items under one root node (its inner attributes
// read and dropped).
inline syntax::Result<syntax::Node> parse_file_items(const syntax::TokenStream& ts) {
  return syntax::parse_all(ts, [](syntax::ParseStream& in) -> syntax::Result<syntax::Node> {
    syntax::Node f(syntax::NodeKind::ItemVerbatim);
    TRY_ASSIGN(std::vector<syntax::Node> inner, syntax::parse_inner_attrs(in));
    TRY_ASSIGN(std::vector<syntax::Node> items, syntax::parse_items(in));
    for (auto& i : items) f.push(std::move(i));
    return f;
  });
}

// Every function with a body in the tree (free, associated, nested in
// blocks), outside macro tokens. Iterative: trees may be deep.
inline std::vector<const syntax::Node*> functions_with_body(const syntax::Node& root) {
  std::vector<const syntax::Node*> out;
  std::vector<const syntax::Node*> stack{&root};
  while (!stack.empty()) {
    const syntax::Node* n = stack.back();
    stack.pop_back();
    if (n->is_leaf() || n->is(syntax::NodeKind::Verbatim)) continue;
    if ((n->is(syntax::NodeKind::ItemFn) || n->is(syntax::NodeKind::ImplItemFn)) && n->find(syntax::NodeKind::Block))
      out.push_back(n);
    for (auto it = n->kids.rbegin(); it != n->kids.rend(); ++it)
      if (!it->is_leaf()) stack.push_back(&*it);
  }
  return out;
}

// Splits a leading `#[instrument]` / `#[instrument(ARGS)]` off a function:
// ARGS into `args`, the rest into `item`. False when it has none.
inline bool split_instrument_attr(const syntax::TokenStream& fn, syntax::TokenStream& args,
                                  syntax::TokenStream& item) {
  const auto& t = fn.tokens();
  if (t.size() < 4 || !t[0].is_punct('#') || !t[1].is_open(syntax::Delimiter::Bracket) ||
      !t[2].is_ident("instrument"))
    return false;
  size_t close = 1 + t[1].match;
  if (t[3].is_open(syntax::Delimiter::Parenthesis))
    for (size_t i = 4; i < 3 + t[3].match; ++i) args.append_token(t[i]);
  for (size_t i = close + 1; i < t.size(); ++i) item.append_token(t[i]);
  return true;
}

// Parses one source file and each of its functions; records what failed.
inline void check_source(std::string_view file, std::string_view src, Stats& st) {
  ++st.files;
  syntax::SourceMap map;
  syntax::Result<syntax::TokenStream> lexed = syntax::lex(src, &map);
  if (!lexed) {
    add_error(st, file, "", lexed.error(), map, src);
    return;
  }
  const syntax::TokenStream& ts = *lexed;
  st.tokens += ts.size();
  auto parsed = syntax::parse_all(ts, [](syntax::ParseStream& in) -> syntax::Result<syntax::Node> {
    syntax::Node f(syntax::NodeKind::ItemVerbatim);
    TRY_ASSIGN(std::vector<syntax::Node> inner, syntax::parse_inner_attrs(in));
    for (auto& a : inner) f.push(std::move(a));
    TRY_ASSIGN(std::vector<syntax::Node> items, syntax::parse_items(in));
    for (auto& i : items) f.push(std::move(i));
    return f;
  });
  if (!parsed) {
    add_error(st, file, "", parsed.error(), map, src);
    return;
  }
  syntax::TokenStream printed = parsed->to_tokens();
  size_t at = 0;
  if (!same_tokens(ts, printed, &at)) {
    add_mismatch(st, file, "", ts, printed, at, map, src);
    return;
  }
  ++st.files_parsed;
  for (const syntax::Node* fn : functions_with_body(*parsed)) {
    if (fn->find_ident("default")) {
      ++st.skipped_default;
      continue;
    }
    ++st.functions;
    std::string name = function_name(*fn);
    syntax::TokenStream fts = fn->to_tokens();
    auto r = syntax::parse_all(fts, [](syntax::ParseStream& in) { return syntax::parse_item_fn(in); });
    if (!r) {
      add_error(st, file, name, r.error(), map, src);
      continue;
    }
    syntax::TokenStream again = r->to_tokens();
    if (!same_tokens(fts, again, &at)) {
      add_mismatch(st, file, name, fts, again, at, map, src);
      continue;
    }
    // Parsed alone, the function has the same structure as in its file (an
    // associated function's elements are those of a function item).
    bool same_tree = r->kids.size() == fn->kids.size();
    for (size_t i = 0; same_tree && i < fn->kids.size(); ++i) same_tree = r->kids[i].same_as(fn->kids[i]);
    if (!same_tree) {
      Failure f;
      f.file = std::string(file);
      f.function = name;
      f.round_trip = true;
      if (const syntax::Token* t = fn->first_token()) {
        syntax::SourceMap::LineCol lc = map.get(t->span);
        f.line = lc.line;
        f.col = lc.col;
      }
      f.message = "parsed alone, the function has a different tree";
      f.snippet = line_snippet(src, f.line);
      st.failures.push_back(std::move(f));
      continue;
    }
    ++st.functions_parsed;
  }
}

// Robustness: parses `per_fn` damaged copies of each function with a body
// (one non-delimiter token removed, at spread positions) and of each file
// (cut after a spread token, groups closed). Nothing is expected of the
// results; the parser must only return. Returns the number of parses.
inline size_t damage_source(std::string_view src, size_t per_fn) {
  syntax::SourceMap map;
  syntax::Result<syntax::TokenStream> lexed = syntax::lex(src, &map);
  if (!lexed) return 0;
  auto parsed = parse_file_items(*lexed);
  size_t parses = 0;
  if (!parsed) return parses;
  for (const syntax::Node* fn : functions_with_body(*parsed)) {
    syntax::TokenStream fts = fn->to_tokens();
    size_t n = fts.size();
    for (size_t k = 0; k < per_fn && k < n; ++k) {
      size_t drop = (n * (2 * k + 1)) / (2 * per_fn);
      if (fts[drop].is_open() || fts[drop].is_close()) continue;
      syntax::TokenStream damaged;
      for (size_t i = 0; i < n; ++i)
        if (i != drop) damaged.append_token(fts[i]);
      auto r = syntax::parse_all(damaged, [](syntax::ParseStream& in) { return syntax::parse_item_fn(in); });
      (void)r;
      ++parses;
    }
  }
  const syntax::TokenStream& ts = *lexed;
  for (size_t k = 0; k < per_fn; ++k) {
    size_t cut = (ts.size() * (2 * k + 1)) / (2 * per_fn);
    syntax::TokenStream prefix;
    std::vector<const syntax::Token*> open;
    for (size_t i = 0; i < cut; ++i) {
      prefix.append_token(ts[i]);
      if (ts[i].is_open()) open.push_back(&ts[i]);
      if (ts[i].is_close()) open.pop_back();
    }
    while (!open.empty()) {
      syntax::Token close = *open.back();
      close.kind = syntax::TokenKind::Close;
      prefix.append_token(close);
      open.pop_back();
    }
    auto r = parse_file_items(prefix);
    (void)r;
    ++parses;
  }
  return parses;
}

inline std::optional<std::string> read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Every `*.rs.html` page under `root`, sorted by path.
inline std::vector<fs::path> source_pages(const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string name = it->path().filename().string();
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".rs.html") == 0) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The page's path relative to the root, without `.html`: `core/option.rs`.
inline std::string relative_name(const fs::path& page, const fs::path& root) {
  std::string rel = fs::relative(page, root).generic_string();
  if (rel.size() > 5 && rel.compare(rel.size() - 5, 5, ".html") == 0) rel.resize(rel.size() - 5);
  return rel;
}

// The source pages of the installed documentation: $MORVANE_CORPUS_DIR, else
// <sysroot>/share/doc/rust/html/src of the `rustc` on PATH or in
// ~/.cargo/bin. Empty when none is found.
inline std::string default_root() {
  if (const char* env = std::getenv("MORVANE_CORPUS_DIR")) return env;
  std::vector<std::string> cmds = {"rustc --print sysroot 2>/dev/null"};
  if (const char* home = std::getenv("HOME")) cmds.push_back(std::string(home) + "/.cargo/bin/rustc --print sysroot 2>/dev/null");
  for (const std::string& cmd : cmds) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) continue;
    char buf[4096];
    std::string out;
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (out.empty()) continue;
    fs::path dir = fs::path(out) / "share/doc/rust/html/src";
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return dir.string();
  }
  return "";
}

// Runs the check over up to `limit` pages (0: all). `on_page`, when given,
// is called after each page with its name and whether it added a failure.
// A page that cannot be read or has no code block is counted as a failure.
inline Stats run(const fs::path& root, size_t limit = 0,
                 const std::function<void(const std::string&, bool)>& on_page = nullptr) {
  Stats st;
  std::vector<fs::path> pages = source_pages(root);
  if (limit && pages.size() > limit) pages.resize(limit);
  for (const fs::path& p : pages) {
    std::string rel = relative_name(p, root);
    size_t before = st.failures.size();
    std::optional<std::string> html = read_file(p);
    std::optional<std::string> src = html ? decode_source_page(*html) : std::nullopt;
    if (src) {
      check_source(rel, *src, st);
    } else {
      Failure f;
      f.file = rel;
      f.message = html ? "no source code block in the page" : "cannot read the page";
      st.failures.push_back(std::move(f));
    }
    if (on_page) on_page(rel, st.failures.size() == before);
  }
  return st;
}

inline std::string describe(const Failure& f) {
  std::string s = f.file + ":" + std::to_string(f.line) + ":" + std::to_string(f.col);
  if (!f.function.empty()) s += " (fn " + f.function + ")";
  s += ": " + f.message + "\n    " + f.snippet;
  return s;
}

}  // namespace corpus

// Row-table helpers for the path, type and pattern parser tests: lex a text,
// run one parse over the whole stream, and render the outcome as a string.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "syntax/lexer.hpp"
#include "syntax/parse.hpp"
#include "syntax/parser.hpp"
#include "syntax/tree.hpp"

namespace syntax::cases {

struct Case {
  const char* src;
  // debug_tree of the result, or "error: <message> @line:col" (0:0 is the
  // call-site span).
  const char* want;
};

// Lexes `src`; `⟦` and `⟧` (printed so by debug_tree) mark an invisible
// group, as a declarative macro's fragments arrive. Each marker is lexed as
// three placeholder tokens of the same width, so columns stay those of `src`.
inline Result<TokenStream> lex_case(const std::string& src, SourceMap& map) {
  static const std::string kOpen = "\xe2\x9f\xa6", kClose = "\xe2\x9f\xa7";
  std::string text = src;
  for (size_t at; (at = text.find(kOpen)) != std::string::npos;) text.replace(at, 3, "$O$");
  for (size_t at; (at = text.find(kClose)) != std::string::npos;) text.replace(at, 3, "$C$");
  auto lexed = lex(text, &map);
  if (!lexed) return lexed;
  const TokenStream& ts = *lexed;
  TokenStream out;
  std::vector<size_t> open;
  for (size_t i = 0; i < ts.size(); ++i) {
    bool marker = i + 2 < ts.size() && ts[i].is_punct('$') && ts[i + 2].is_punct('$') &&
                  (ts[i + 1].is_ident("O") || ts[i + 1].is_ident("C"));
    if (!marker) {
      out.append_token(ts[i]);
    } else if (ts[i + 1].is_ident("O")) {
      open.push_back(out.open_group(Delimiter::None, ts[i].span));
      i += 2;
    } else {
      if (open.empty()) return Error(ts[i].span, "unbalanced marker");
      out.close_group(open.back());
      open.pop_back();
      i += 2;
    }
  }
  if (!open.empty()) return Error(Span::call_site(), "unbalanced marker");
  return out;
}

// Parses `src` with `f` through parse_all. On success checks that printing
// gives back every input token with its span and spacing, and returns the
// debug tree; on failure returns the error with its position.
template <typename F>
std::string run_case(const std::string& src, F f) {
  SourceMap map;
  auto lexed = lex_case(src, map);
  if (!lexed) return "lex error: " + lexed.error().message();
  const TokenStream& in = *lexed;
  Result<Node> r = parse_all(in, f);
  if (!r) {
    SourceMap::LineCol lc = map.get(r.error().span());
    return "error: " + r.error().message() + " @" + std::to_string(lc.line) + ":" + std::to_string(lc.col);
  }
  TokenStream out = r->to_tokens();
  EXPECT_TRUE(out.same_as(in)) << "round trip of " << src;
  EXPECT_EQ(out.size(), in.size()) << src;
  for (size_t i = 0; i < in.size() && i < out.size(); ++i) {
    EXPECT_EQ(out[i].span.id, in[i].span.id) << src << " token " << i;
    EXPECT_EQ(out[i].spacing, in[i].spacing) << src << " token " << i;
    EXPECT_EQ(out[i].group_span.id, in[i].group_span.id) << src << " token " << i;
  }
  return debug_tree(*r);
}

inline void run_table(const Case* begin, const Case* end, Result<Node> (*f)(ParseStream&)) {
  for (const Case* c = begin; c != end; ++c) EXPECT_EQ(run_case(c->src, f), c->want) << "source: " << c->src;
}

}  // namespace syntax::cases

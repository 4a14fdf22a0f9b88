// Small helpers for tests that start from Rust source text.
//
//   Lexed l = lex_ok("fn f() {}");      // tokens plus their source map
//   EXPECT_EQ(show(l.ts), "fn f ( ) { }");
//   EXPECT_EQ(l.at(l.ts[1].span), "1:4");
//   EXPECT_EQ(lex_err(")"), "unexpected closing delimiter: `)` @1:1");
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "syntax/lexer.hpp"
#include "syntax/token.hpp"

namespace syntax::testing {

// "line:col" of a span in `map`.
inline std::string line_col(const SourceMap& map, Span s) {
  SourceMap::LineCol lc = map.get(s);
  return std::to_string(lc.line) + ":" + std::to_string(lc.col);
}

struct Lexed {
  SourceMap map;
  TokenStream ts;
  std::string at(Span s) const { return line_col(map, s); }
  std::string debug() const { return to_debug_string(ts, map); }
};

// Lexes `src` with a source map; a lex error fails the calling test and
// leaves the stream empty.
inline Lexed lex_ok(std::string_view src) {
  Lexed l;
  Result<TokenStream> r = lex(src, &l.map);
  if (r) {
    l.ts = std::move(r).value();
  } else {
    ADD_FAILURE() << "lex error: " << r.error().message() << " @" << line_col(l.map, r.error().span())
                  << "\n  in: " << src;
  }
  return l;
}

// Tokens of `src` without a source map (every span is the call site).
inline TokenStream tokens(std::string_view src) {
  Result<TokenStream> r = lex(src, nullptr);
  if (r) return std::move(r).value();
  ADD_FAILURE() << "lex error: " << r.error().message() << "\n  in: " << src;
  return {};
}

// The printed form of tokens.
inline std::string show(const TokenStream& ts) { return to_string(ts); }

// "message @line:col" of lexing `src`, or "ok" when it lexes.
inline std::string lex_err(std::string_view src) {
  SourceMap map;
  Result<TokenStream> r = lex(src, &map);
  if (r) return "ok";
  return r.error().message() + " @" + line_col(map, r.error().span());
}

}  // namespace syntax::testing

// Helpers of the generator's golden tests: sources lexed with a source map,
// outputs compared as normalised Rust text, spans read back as line:col.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/lib.hpp"
#include "syntax/lexer.hpp"
#include "syntax/parse.hpp"
#include "syntax/parser.hpp"
#include "syntax/token.hpp"

namespace expand_test {

using syntax::SourceMap;
using syntax::TokenStream;

// Arguments are lexed from this line on, so that their spans stand apart
// from those of the item (line 1 and below).
inline constexpr int kArgsLine = 9;

inline TokenStream lex_or_die(std::string_view src, SourceMap* map) {
  auto r = syntax::lex(src, map);
  EXPECT_TRUE(r.ok()) << "lexing failed: " << src;
  return r.ok() ? std::move(*r) : TokenStream();
}

// Rust text as the printer writes it, so that spacing counts but layout
// does not.
inline std::string norm(std::string_view rust) { return syntax::to_string(lex_or_die(rust, nullptr)); }

struct Expansion {
  SourceMap map;
  TokenStream out;
  std::string text() const { return syntax::to_string(out); }
  // "line:col" of every token whose text is `text` (identifiers, literals,
  // punctuation, or a delimiter such as "{"), in order; "0:0" is the call site.
  std::vector<std::string> spans(std::string_view text) const {
    std::vector<std::string> r;
    for (const syntax::Token& t : out.tokens()) {
      std::string s;
      switch (t.kind) {
        case syntax::TokenKind::Ident:
        case syntax::TokenKind::Literal:
          s = t.text;
          break;
        case syntax::TokenKind::Punct:
          s = std::string(1, t.punct);
          break;
        case syntax::TokenKind::Open:
          s = t.delim == syntax::Delimiter::Parenthesis ? "(" : t.delim == syntax::Delimiter::Bracket ? "[" : "{";
          break;
        case syntax::TokenKind::Close:
          s = t.delim == syntax::Delimiter::Parenthesis ? ")" : t.delim == syntax::Delimiter::Bracket ? "]" : "}";
          break;
      }
      if (s != text) continue;
      SourceMap::LineCol lc = map.get(t.span);
      r.push_back(std::to_string(lc.line) + ":" + std::to_string(lc.col));
    }
    return r;
  }
};

// Runs the macro entry over `args` (the tokens inside the attribute's
// parentheses) and `item`.
inline Expansion expand(std::string_view args, std::string_view item) {
  Expansion e;
  TokenStream item_ts = lex_or_die(item, &e.map);
  std::string args_src(kArgsLine - 1, '\n');
  args_src += args;
  TokenStream args_ts = lex_or_die(args_src, &e.map);
  e.out = morvane::instrument(args_ts, item_ts);
  return e;
}

// An argument list lexed from line kArgsLine on.
inline std::optional<morvane::attr::InstrumentArgs> parse_args(std::string_view args, SourceMap* map) {
  std::string src(kArgsLine - 1, '\n');
  src += args;
  TokenStream ts = lex_or_die(src, map);
  auto r = syntax::parse_all(ts, [](syntax::ParseStream& in) { return morvane::attr::InstrumentArgs::parse(in); });
  EXPECT_TRUE(r.ok()) << args << ": " << (r.ok() ? "" : r.error().message());
  if (!r.ok()) return std::nullopt;
  return std::move(*r);
}

inline std::optional<syntax::Node> parse_sig(std::string_view sig, SourceMap* map) {
  TokenStream ts = lex_or_die(sig, map);
  auto r = syntax::parse_all(ts, [](syntax::ParseStream& in) { return syntax::parse_signature(in); });
  EXPECT_TRUE(r.ok()) << sig << ": " << (r.ok() ? "" : r.error().message());
  if (!r.ok()) return std::nullopt;
  return std::move(*r);
}

// The warning block and span-statement pieces that most expected texts share.
inline std::string plain_gate(std::string_view level, std::string_view span_expr) {
  std::string l(level);
  return "let __morvane_attr_span; let __morvane_attr_guard;"
         " if ::morvane::level_enabled!(" + l + ") || ::morvane::if_log_enabled!(" + l +
         ", { true } else { false }) { __morvane_attr_span = " + std::string(span_expr) +
         "; __morvane_attr_guard = __morvane_attr_span.enter(); }";
}

inline constexpr std::string_view kFakeReturnLints =
    "#[allow(unknown_lints, unreachable_code, clippy::diverging_sub_expression, clippy::empty_loop,"
    " clippy::let_unit_value, clippy::let_with_type_underscore, clippy::needless_return,"
    " clippy::unreachable)]";

// `{ fake-return-block { body } }` for a declared return type `ty`.
inline std::string wrapped(std::string_view ty, std::string_view body) {
  return "{ " + std::string(kFakeReturnLints) + " if false { let __morvane_attr_fake_return: " + std::string(ty) +
         " = loop {}; return __morvane_attr_fake_return; } { " + std::string(body) + " } }";
}

// The span of the default macro call for a function `name`, with `fields`
// (each with its trailing comma) after the name.
inline std::string span_of(std::string_view name, std::string_view fields = "") {
  return "::morvane::span!(target: module_path!(), ::morvane::Level::INFO, \"" + std::string(name) + "\"," +
         std::string(fields) + ")";
}

// The plain body form without events around the wrapped body.
inline std::string plain(std::string_view span_expr, std::string_view ret_ty, std::string_view body) {
  return "#[allow(clippy::suspicious_else_formatting)] { " +
         expand_test::plain_gate("::morvane::Level::INFO", span_expr) +
         " #[warn(clippy::suspicious_else_formatting)] " + wrapped(ret_ty, body) + " }";
}

// The async body form whose future is `async move` and `future_body`.
inline std::string async_form(std::string_view span_expr, std::string_view future_body) {
  return "let __morvane_attr_span = " + std::string(span_expr) + "; let __morvane_instrument_future = async move " +
         std::string(future_body) +
         "; if !__morvane_attr_span.is_disabled() {"
         " ::morvane::Instrument::instrument(__morvane_instrument_future, __morvane_attr_span).await"
         " } else { __morvane_instrument_future.await }";
}

}  // namespace expand_test

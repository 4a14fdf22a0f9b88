// The entry reads the function leniently first and parses the body only where
// its reading can change the expansion. The result must be the one of the
// precise reading, with the lenient one where the precise one fails, token
// for token: texts, spans, spacing, match distances and origins; through the
// bridge, the same result buffer.
#include <gtest/gtest.h>

#include <string>

#include "src/bridge/codec.hpp"
#include "src/lib.hpp"
#include "tests/cpp/syntax_case_util.hpp"

namespace morvane {
namespace {

using syntax::Token;
using syntax::TokenStream;

// The first difference of two streams, or "" when they are the same.
std::string difference(const TokenStream& a, const TokenStream& b) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    const Token &x = a[i], &y = b[i];
    if (!x.same_as(y) || x.span.id != y.span.id || x.group_span.id != y.group_span.id || x.spacing != y.spacing ||
        x.match != y.match || x.origin != y.origin)
      return "token " + std::to_string(i) + ": `" + syntax::token_text(x) + "` and `" + syntax::token_text(y) + "`";
  }
  return "";
}

// Both roads as separate steps: the precise reading, and the lenient one
// where it fails.
TokenStream two_roads(const TokenStream& args, const TokenStream& item) {
  auto parsed = syntax::parse_all(args, [](syntax::ParseStream& in) { return attr::InstrumentArgs::parse(in); });
  if (!parsed) return parsed.error().to_compile_error();
  auto precise = instrument_precise(parsed->clone(), item);
  if (precise) return std::move(*precise);
  return instrument_speculative(std::move(*parsed), item);
}

TEST(ExpandEntry, SameAsThePreciseReadingWithTheLenientFallback) {
  const std::string deep = std::string(300, '(') + "x" + std::string(300, ')');
  const std::string items[] = {
      // Plain bodies, parsing or not.
      "fn f(a: u32) -> u32 { let b = a; b + 1 }",
      "pub(crate) fn f() { let x = ; }",
      "fn f() { " + deep + " }",
      "fn f() { let pin = 1; pin.async_thing(); }",
      "fn f() { r#async(); Box::pinned(x) }",
      // `const fn`: refused where the precise reading succeeds.
      "const fn f() -> u32 { 1 }",
      "const unsafe fn f() { let x = ; }",
      "const fn f() { " + deep + " }",
      // Async-like bodies, also from fragments.
      "fn f() -> impl Future<Output = ()> { async move { a } }",
      "fn f() -> Pin<Box<dyn Future<Output = ()>>> { Box::pin(async move { a }) }",
      "fn f() -> P { let a = 1; MyBox::pin(async { a }); }",
      "fn f(&self) -> P { async fn inner(_self: &S) {} Box::pin(inner(self)) }",
      "fn f() -> P { ⟦async { a }⟧ }",
      "fn f() -> P { ⟦Box::pin⟧(async {}) }",
      "fn f() -> P { Box::⟦pin⟧(async {}) }",
      "fn f() -> P { ⟦⟦async⟧ move { a }⟧ }",
      "fn f() -> P ⟦{ async move { a } }⟧",
      "fn f() -> P { async move { let x = ; } }",
      "async fn f() { async { a }.await }",
      // Inner attributes in the body, where they parse and where not.
      "fn f() { #![allow(unused)] a }",
      "fn f() ⟦{ #![allow(unused)] a }⟧",
      "fn f() { #![allow(unused)] let x = ; }",
      "fn f() { a; #![allow(unused)] }",
      "fn f() { # ⟦!⟧ [a] x }",
      // Readings that only one road or neither accepts.
      "fn f() #![a] { x }",
      "fn f() ⟦-> u32 { 1 }⟧",
      "fn f() ⟦{ a }⟧ x",
      "⟦⟧ fn f() { ⟦let x = 1;⟧ x }",
      "⟦pub⟧ fn f() { ⟦a⟧; ⟦b⟧ }",
      // Bodies that a declarative macro builds from fragments.
      "fn f() { ⟦let x = 1⟧; ⟦x + 1⟧ }",
      "fn f() { ⟦fn inner() {}⟧ ⟦#[a] struct S;⟧ inner() }",
      "fn f<'a>(x: &'a u8) { let y: ⟦&'a u8⟧ = x; ⟦m!(y)⟧; ⟦⟦y⟧⟧ }",
      "fn f() where ⟦T: Copy⟧ { #[⟦cfg(x)⟧] let a = ⟦{ 1 }⟧; a }",
      "fn f() ⟦⟦{ ⟦let a = 1;⟧ a }⟧⟧",
      "fn f() { if ⟦a⟧ { b } else { c } ⟦loop {}⟧ }",
      "fn f() { ⟦let x = ⟧; }",
      "fn f() -> { x }",
      "fn f() x",
      "struct S;",
  };
  const char* arg_lists[] = {"", "err, ret, skip(a), fields(k = 1)", "level = 7"};
  int bodies_left_out = 0;
  for (const std::string& item_src : items) {
    for (const char* args_src : arg_lists) {
      SCOPED_TRACE(item_src + "  with  " + args_src);
      syntax::SourceMap map;
      auto item = syntax::cases::lex_case(item_src, map);
      auto args = syntax::cases::lex_case(args_src, map);
      ASSERT_TRUE(item.ok() && args.ok());
      // Origins as the bridge gives them, so that the copies are checked too.
      uint32_t origin = 0;
      for (Token& t : args->mutable_tokens()) t.origin = origin++;
      for (Token& t : item->mutable_tokens()) t.origin = origin++;
      TokenStream want = two_roads(*args, *item);
      TokenStream got = instrument(*args, *item);
      EXPECT_EQ(difference(got, want), "") << syntax::to_string(got) << "\n" << syntax::to_string(want);
      // The bridge leaves the body out and sends it as references to the
      // input: the same result buffer.
      bridge::Input in{*args, *item};
      Expansion e = instrument_unspliced(in.args, in.item);
      bodies_left_out += !e.body.empty();
      EXPECT_EQ(bridge::encode_result(e.tokens, in, e.body), bridge::encode_result(got, in));
    }
  }
  EXPECT_GT(bodies_left_out, 0);
}

}  // namespace
}  // namespace morvane

// Functions handed over by a declarative macro: a `$b:block` body and a `$vis`
// fragment arrive in invisible groups (`⟦` `⟧` below). The expansion is the
// one of the same function written out, and a well-formed stream: every
// group closed by a delimiter of its own kind.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "expand_test_util.hpp"
#include "src/maybe_item_fn.hpp"
#include "tests/cpp/syntax_case_util.hpp"

namespace morvane {
namespace {

using expand_test::norm;
using expand_test::plain;
using expand_test::span_of;
using syntax::Delimiter;
using syntax::SourceMap;
using syntax::TokenStream;

// The first fault of the group structure, or "" when every Open and Close
// pair up with the same delimiter and point at each other.
std::string malformation(std::span<const syntax::Token> ts) {
  std::vector<size_t> open;
  for (size_t i = 0; i < ts.size(); ++i) {
    if (ts[i].is_open()) open.push_back(i);
    if (!ts[i].is_close()) continue;
    if (open.empty()) return "close without open at " + std::to_string(i);
    size_t o = open.back();
    open.pop_back();
    if (ts[o].delim != ts[i].delim) return "group at " + std::to_string(o) + " closed by another delimiter";
    if (ts[o].match != i - o || ts[i].match != i - o) return "match distances of the group at " + std::to_string(o);
  }
  return open.empty() ? "" : "group at " + std::to_string(open.back()) + " left open";
}

struct Expanded {
  SourceMap map;
  TokenStream item;
  TokenStream out;
  std::string at(syntax::Span s) const {
    auto lc = map.get(s);
    return std::to_string(lc.line) + ":" + std::to_string(lc.col);
  }
};

Expanded expand(const std::string& args, const std::string& item) {
  Expanded e;
  auto lexed = syntax::cases::lex_case(item, e.map);
  EXPECT_TRUE(lexed.ok()) << item;
  if (lexed) e.item = std::move(*lexed);
  auto args_ts = syntax::cases::lex_case(args, e.map);
  EXPECT_TRUE(args_ts.ok()) << args;
  e.out = instrument(args_ts ? *args_ts : TokenStream(), e.item);
  return e;
}

TEST(ExpandFragment, BodyAndVisibilityFragments) {
  struct Case {
    const char* item;
    std::string want;  // printed without the invisible delimiters
  };
  const std::string unit_body = plain(span_of("f"), "()", "x");
  const Case cases[] = {
      {"fn f() -> u8 ⟦{ 1 }⟧", "fn f() -> u8 { {} " + plain(span_of("f"), "u8", "1") + " }"},
      {"fn f() ⟦⟦{ x }⟧⟧", "fn f() { {} " + unit_body + " }"},
      {"⟦⟧ fn f() { x }", "fn f() { {} " + unit_body + " }"},
      {"#[a] ⟦pub(crate)⟧ fn f() ⟦{ #![c] x }⟧", "#[a] pub(crate) fn f() { #![c] {} " + unit_body + " }"},
      {"⟦⟧ async fn f() ⟦{ x }⟧",
       "async fn f() { {} " + expand_test::async_form(span_of("f"), expand_test::wrapped("()", "x")) + " }"},
      // A function returning an async block, rewritten inside the block.
      {"fn f() -> impl Future<Output = ()> ⟦{ async move { x } }⟧",
       "fn f() -> impl Future<Output = ()> { async move { {} " + expand_test::async_form(span_of("f"), "{ x }") +
           " } }"},
      // Bodies the parser cannot read are rewritten from their tokens.
      {"fn f() ⟦{ let x = ; }⟧", "fn f() { {} " + plain(span_of("f"), "()", "let x = ;") + " }"},
      {"fn f() ⟦⟦{ let x = ; }⟧⟧", "fn f() { {} " + plain(span_of("f"), "()", "let x = ;") + " }"},
      {"⟦⟧ fn f() { let x = ; }", "fn f() { {} " + plain(span_of("f"), "()", "let x = ;") + " }"},
      {"⟦pub⟧ fn f() ⟦{ #![c] let x = ; }⟧", "pub fn f() { {} " + plain(span_of("f"), "()", "#![c] let x = ;") + " }"},
      // Not a body: a group that holds more than the braces, or nothing.
      {"fn f() ⟦{ } x⟧", "::core::compile_error!{\"expected curly braces\"}"},
      {"fn f() ⟦⟧", "::core::compile_error!{\"expected curly braces\"}"},
      {"fn f() ⟦{ }⟧ x", "::core::compile_error!{\"unexpected token\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Expanded e = expand("", c.item);
    EXPECT_EQ(syntax::to_string(e.out), norm(c.want));
    EXPECT_EQ(malformation(e.out.tokens()), "");
  }
}

// Argument values read from inside an invisible group leave its delimiters
// out of the output, or take both.
TEST(ExpandFragment, ArgumentValuesFromInsideAGroup) {
  const char* args[] = {
      "⟦level = 1, parent = None⟧",
      "⟦follows_from = x⟧",
      "⟦fields(a = x)⟧",
      "⟦fields(a = x), skip_all⟧",
      "⟦name = \"n\", target = \"t\"⟧",
      "⟦skip(a), ret(level = 2)⟧",
      "⟦err(Debug)⟧",
      "err(⟦level = 1⟧)",
      "fields(⟦a⟧ = 1)",
      "⟦parent = ⟦p⟧⟧, follows_from = ⟦q⟧",
      "⟦⟧ level = 1 ⟦foo⟧",
  };
  for (const char* a : args) {
    SCOPED_TRACE(a);
    Expanded e = expand(a, "fn f(a: u8) -> Result<u8, ()> { Ok(a) }");
    EXPECT_EQ(malformation(e.out.tokens()), "") << syntax::to_string(e.out);
  }
}

// The body group of the output carries the spans of the braces as written,
// on the precise road and on the lenient one.
TEST(ExpandFragment, BodyBracesAreTheWrittenOnes) {
  struct Case {
    const char* item;
    const char* close;  // line:col of the `}`
  };
  for (const Case& c : {Case{"fn f() -> u8 ⟦{ 1 }⟧", "1:21"}, Case{"fn f() -> u8 ⟦{ let x = ; }⟧", "1:29"}}) {
    SCOPED_TRACE(c.item);
    Expanded e = expand("", c.item);
    size_t open = 0;
    while (open < e.out.size() && !e.out[open].is_open(Delimiter::Brace)) ++open;
    ASSERT_LT(open, e.out.size());
    const syntax::Token& close = e.out[open + e.out[open].match];
    EXPECT_EQ(e.at(e.out[open].span), "1:17");
    EXPECT_EQ(close.delim, Delimiter::Brace);
    EXPECT_EQ(e.at(close.span), c.close);
    EXPECT_EQ(open + e.out[open].match, e.out.size() - 1);
  }
}

// The empty `$vis` fragment stays in front of `fn`, an empty invisible group.
TEST(ExpandFragment, EmptyVisibilityIsKept) {
  for (const char* item : {"⟦⟧ fn f() { x }", "⟦⟧ fn f() { let x = ; }"}) {
    SCOPED_TRACE(item);
    Expanded e = expand("", item);
    ASSERT_GE(e.out.size(), 3u);
    EXPECT_TRUE(e.out[0].is_open(Delimiter::None));
    EXPECT_EQ(e.out[0].match, 1u);
    EXPECT_TRUE(e.out[2].is_ident("fn"));
  }
}

// The lenient reader reads a visibility, a fragment or not, as the item
// parser does.
TEST(ExpandFragment, LenientReaderVisibilityIsTheItemParsers) {
  for (const char* vis : {"", "pub", "⟦⟧", "⟦pub⟧", "⟦pub(crate)⟧", "⟦pub(in a::b)⟧", "#[a] ⟦⟧"}) {
    SCOPED_TRACE(vis);
    SourceMap map;
    auto ts = syntax::cases::lex_case(std::string(vis) + " fn f() { x }", map);
    ASSERT_TRUE(ts.ok());
    auto item = syntax::parse_all(*ts, [](syntax::ParseStream& in) { return syntax::parse_item_fn(in); });
    auto lenient = syntax::parse_all(*ts, [](syntax::ParseStream& in) { return MaybeItemFn::parse(in); });
    ASSERT_TRUE(item.ok()) << item.error().message();
    ASSERT_TRUE(lenient.ok()) << lenient.error().message();
    const syntax::Node* v = item->find(syntax::NodeKind::Visibility);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(syntax::debug_tree(lenient->visibility), syntax::debug_tree(*v));
    EXPECT_TRUE(lenient->visibility.same_as(*v));
  }
}

// The lenient reader itself: the braces as body_braces, the tokens between
// them as the body, the invisible delimiters in neither.
TEST(ExpandFragment, LenientReaderTakesTheBracesInsideTheGroup) {
  SourceMap map;
  auto ts = syntax::cases::lex_case("fn f() ⟦{ a ⟦b⟧ }⟧", map);
  ASSERT_TRUE(ts.ok());
  auto f = syntax::parse_all(*ts, [](syntax::ParseStream& in) { return MaybeItemFn::parse(in); });
  ASSERT_TRUE(f.ok()) << f.error().message();
  EXPECT_TRUE(f->body_braces.open.is_open(Delimiter::Brace));
  EXPECT_TRUE(f->body_braces.close.is_close());
  EXPECT_EQ(f->body_braces.close.delim, Delimiter::Brace);
  ASSERT_EQ(f->body.size(), 4u);  // `a` and the group around `b`
  EXPECT_TRUE(f->body[0].is_ident("a"));
  EXPECT_TRUE(f->body[1].is_open(Delimiter::None));
  EXPECT_EQ(malformation(f->body), "");
}

}  // namespace
}  // namespace morvane

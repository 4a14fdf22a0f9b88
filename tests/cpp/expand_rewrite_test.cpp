/*
 * Checks three rewriting helpers on small Rust snippets: a path turned into plain text, `impl
 * Trait` types replaced by `_`, and identifiers and types renamed in an expression. Each test
 * lexes and parses a source string into a node, applies one helper and compares the printed tokens
 * with expected text that went through the same lexer and printer. Where positions matter, a
 * SourceMap is handed down to the lexer and kept for the lookups, because a token's span is
 * resolved to line and column only through it.
 */
#include <gtest/gtest.h>

#include <string>

#include "expand_test_util.hpp"
#include "src/expand/rewrite.hpp"

namespace morvane::expand {
namespace {

using expand_test::lex_or_die;
using expand_test::norm;
using syntax::Node;

// A failure is recorded without ending the test and an empty Node comes back, so the caller's own
// comparisons still run. `map` may be null when no positions are read.
template <typename F>
Node parse_or_die(std::string_view src, syntax::SourceMap* map, F f) {
  syntax::TokenStream ts = lex_or_die(src, map);
  auto r = syntax::parse_all(ts, f);
  EXPECT_TRUE(r.ok()) << src << ": " << (r.ok() ? "" : r.error().message());
  return r.ok() ? std::move(*r) : Node();
}

Node type_of(std::string_view src, syntax::SourceMap* map = nullptr) {
  return parse_or_die(src, map, [](syntax::ParseStream& in) { return syntax::parse_type(in); });
}

std::string text(const Node& n) { return syntax::to_string(n.to_tokens()); }

TEST(ExpandRewrite, PathText) {
  struct Case {
    const char* path;
    syntax::PathStyle style;
    const char* want;
  };
  const Case cases[] = {
      {"inner", syntax::PathStyle::Expr, "inner"},
      {"::std::boxed::Box::pin", syntax::PathStyle::Expr, "std::boxed::Box::pin"},
      {"inner::<T, U>", syntax::PathStyle::Expr, "inner"},
      {"Vec::<u8>::new", syntax::PathStyle::Expr, "Vec::new"},
      {"r#type::r#fn", syntax::PathStyle::Expr, "r#type::r#fn"},
      {"Vec<u8>", syntax::PathStyle::Type, "Vec"},
      {"a::Fn(u8) -> u8", syntax::PathStyle::Type, "a::Fn"},
  };
  for (const Case& c : cases) {
    syntax::PathStyle style = c.style;
    Node path =
        parse_or_die(c.path, nullptr, [style](syntax::ParseStream& in) { return syntax::parse_path(in, style); });
    EXPECT_EQ(path_to_string(path), c.want) << c.path;
  }
  // A Path node without children gives the empty string.
  EXPECT_EQ(path_to_string(Node(syntax::NodeKind::Path)), "");
}

TEST(ExpandRewrite, EraseImplTrait) {
  struct Case {
    const char* ty;
    const char* want;
  };
  // The whole bound list goes with the `impl`, so `(impl A + Send)` becomes `(_)`. The replacement
  // also reaches into references, tuples, arrays and the bindings of a `dyn` bound.
  const Case cases[] = {
      {"Result<u8, E>", "Result<u8, E>"},
      {"impl Iterator<Item = u8>", "_"},
      {"&'a impl Display", "&'a _"},
      {"Vec<impl Display, u8>", "Vec<_, u8>"},
      {"(impl A, [impl B; 2])", "(_, [_; 2])"},
      {"Box<dyn Iterator<Item = impl Display>>", "Box<dyn Iterator<Item = _>>"},
      {"(impl A + Send)", "(_)"},
  };
  for (const Case& c : cases) {
    Node ty = type_of(c.ty);
    // Copied before the call, so that the checks below can require the argument to be left as it
    // was.
    Node before = ty;
    Node erased = erase_impl_trait(ty);
    EXPECT_EQ(text(erased), norm(c.want)) << c.ty;
    EXPECT_TRUE(ty.same_as(before)) << c.ty;
    EXPECT_EQ(text(ty), norm(c.ty)) << c.ty;
  }
}

TEST(ExpandRewrite, ErasedTypeKeepsSpans) {
  syntax::SourceMap map;
  Node erased = erase_impl_trait(type_of("Vec<impl Display>", &map));
  syntax::TokenStream ts = erased.to_tokens();
  // `impl Display` shrinks to one token, leaving `Vec`, `<`, `_` and `>`. The `>` still reports
  // column 17, since spans point into the source text and do not follow the shorter result.
  ASSERT_EQ(ts.size(), 4u);
  EXPECT_EQ(map.get(ts[0].span).col, 1u);  // Vec
  EXPECT_EQ(ts[2].text, "_");
  EXPECT_TRUE(ts[2].is_ident());
  EXPECT_EQ(map.get(ts[2].span).col, 5u);  // where `impl` stood
  EXPECT_EQ(map.get(ts[3].span).col, 17u);  // >
}

// Renames `x` and `self` (to `_self`) to identifiers spanned on line 5, and
// the type `Self` to `Foo`.
struct Renamed {
  std::string text;
  std::vector<uint32_t> x_lines;  // line of every `x` or `_self` in the result
};

Renamed rename(std::string_view expr) {
  syntax::SourceMap map;
  Node e = parse_or_die(expr, &map, [](syntax::ParseStream& in) { return syntax::parse_expr(in); });
  syntax::TokenStream ids = lex_or_die("\n\n\n\nx _self", &map);
  IdentAndTypesRenamer r;
  r.type_renames.emplace_back("Self", type_of("Foo"));
  r.ident_renames.emplace_back(syntax::Token::ident("x", syntax::Span{}), ids[0]);
  r.ident_renames.emplace_back(syntax::Token::ident("self", syntax::Span{}), ids[1]);
  r.visit(e);
  Renamed out{text(e), {}};
  syntax::TokenStream ts = e.to_tokens();
  for (const syntax::Token& t : ts.tokens())
    if (t.is_ident("x") || t.is_ident("_self")) out.x_lines.push_back(map.get(t.span).line);
  return out;
}

TEST(ExpandRewrite, IdentAndTypesRenamer) {
  struct Case {
    const char* expr;
    const char* want;
    std::vector<uint32_t> x_lines;
  };
  const Case cases[] = {
      {"x + 1", "x + 1", {5}},
      {"self.len() + x.x", "_self.len() + x.x", {5, 5, 5}},
      {"X + r#x", "X + r#x", {}},
      {"<Self>::new()", "<Foo>::new()", {}},
      {"size_of::<Self>()", "size_of::<Foo>()", {}},
      {"{ let z: Self = x; z }", "{ let z: Foo = x; z }", {5}},
      {"|y: Self| y", "|y: Foo| y", {}},
      {"x as Self", "x as Foo", {5}},
      {"y as &Self", "y as &Self", {}},
      {"Vec::<Option<Self>>::new()", "Vec::<Option<Self>>::new()", {}},
      {"Self::new()", "Self::new()", {}},
      {"Self { x }", "Self { x }", {5}},
      {"x as Vec<x>", "x as Vec<x>", {5, 1}},
      {"format!(\"{}\", x)", "format!(\"{}\", x)", {1}},
  };
  for (const Case& c : cases) {
    Renamed r = rename(c.expr);
    EXPECT_EQ(r.text, norm(c.want)) << c.expr;
    EXPECT_EQ(r.x_lines, c.x_lines) << c.expr;
  }
}

TEST(ExpandRewrite, RenamerWithEmptyListsChangesNothing) {
  syntax::SourceMap map;
  Node e = parse_or_die("self.a(x) as Self", &map, [](syntax::ParseStream& in) { return syntax::parse_expr(in); });
  Node before = e;
  IdentAndTypesRenamer r;
  r.visit(e);
  syntax::TokenStream a = e.to_tokens(), b = before.to_tokens();
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_TRUE(a[i].same_as(b[i]));
    // The span is compared too, which would reveal a token replaced by one with the same text.
    EXPECT_EQ(a[i].span, b[i].span);
  }
}

}  // namespace
}  // namespace morvane::expand

// Paths, lifetimes, attributes and visibility: structure, round trip, errors.
#include <string>
#include <vector>

#include "tests/cpp/syntax_case_util.hpp"

namespace syntax {
namespace {

using cases::Case;
using cases::run_case;
using cases::run_table;

// The table runner passes a parser just the stream, so these wrappers fix the style. In expression
// style, generic arguments need `::` before the `<`; otherwise `a < b` could not be a comparison.
Result<Node> expr_path(ParseStream& in) { return parse_path(in, PathStyle::Expr); }
// Type style also takes arguments directly after a name, as in `a<T>` or `b()`.
Result<Node> type_path(ParseStream& in) { return parse_path(in, PathStyle::Type); }
// Module style takes neither generic arguments nor a leading `<T>`.
Result<Node> mod_path(ParseStream& in) { return parse_path(in, PathStyle::Mod); }

// Attributes of one style gathered into a Verbatim node for display.
template <bool Inner>
Result<Node> attrs(ParseStream& in) {
  // A parse failure is returned from here, which is how the error rows see it. Finding no
  // attribute is a success with an empty list, so for `#![a]` read as outer the error comes from
  // the untouched `#` at column 1.
  TRY_ASSIGN(std::vector<Node> list, Inner ? parse_inner_attrs(in) : parse_outer_attrs(in));
  Node all(NodeKind::Verbatim);
  for (Node& a : list) {
    // This has to come before the next statement, which moves the attribute away.
    EXPECT_EQ(is_inner_attr(a), Inner);
    all.push(std::move(a));
  }
  return all;
}

TEST(PathParse, ExprStyle) {
  // A group around a whole path, `⟦a::b⟧`, keeps its delimiters as children of the Path, while a
  // group around one name becomes a NoneGroup inside that segment. A trailing `::` is not
  // consumed, so `a::` fails at column 2, the first colon. `a::<T` is different: after `::<` the
  // parser is committed, and running out of input is its own error.
  static const Case kCases[] = {
      {"a::b::<T>::c",
       "Path(PathSegment(a) : : PathSegment(b : : GenericArgs(< TypePath(Path(PathSegment(T))) >)) : : "
       "PathSegment(c))"},
      {"<T>::f", "Path(QSelf(< TypePath(Path(PathSegment(T))) > : :) PathSegment(f))"},
      {"<T as Tr<u8>>::f::<U>",
       "Path(QSelf(< TypePath(Path(PathSegment(T))) as Path(PathSegment(Tr GenericArgs(< "
       "TypePath(Path(PathSegment(u8))) >))) > : :) PathSegment(f : : GenericArgs(< TypePath(Path(PathSegment(U))) "
       ">)))"},
      {"super::super::y", "Path(PathSegment(super) : : PathSegment(super) : : PathSegment(y))"},
      {"crate::a", "Path(PathSegment(crate) : : PathSegment(a))"},
      {"Self::new", "Path(PathSegment(Self) : : PathSegment(new))"},
      {"r#type::x", "Path(PathSegment(r#type) : : PathSegment(x))"},
      {"::std::boxed::Box::pin",
       "Path(: : PathSegment(std) : : PathSegment(boxed) : : PathSegment(Box) : : PathSegment(pin))"},
      {"\u27e6a::b\u27e7::c", "Path(\u27e6 PathSegment(a) : : PathSegment(b) \u27e7 : : PathSegment(c))"},
      {"\u27e6a\u27e7::c", "Path(PathSegment(NoneGroup(\u27e6 a \u27e7)) : : PathSegment(c))"},
      // Without a turbofish `<` is not an argument list; `::` before
      // something other than a segment is left to the caller.
      {"a < b", "error: unexpected token @1:3"},
      {"a::", "error: unexpected token @1:2"},
      {"a::*", "error: unexpected token @1:2"},
      {"type", "error: expected identifier, found keyword `type` @1:1"},
      {"true", "error: expected identifier @1:1"},
      {"3", "error: expected identifier @1:1"},
      {"::", "error: unexpected end of input, expected identifier @0:0"},
      {"a::<T", "error: unexpected end of input, expected `,` or `>` @0:0"},
      {"<T as Tr>", "error: expected `::` @0:0"},
  };
  run_table(std::begin(kCases), std::end(kCases), expr_path);
}

TEST(PathParse, TypeAndModStyles) {
  EXPECT_EQ(run_case("Level::WARN", type_path), "Path(PathSegment(Level) : : PathSegment(WARN))");
  // `b()` gives ParenArgs even when empty, a separate node from the GenericArgs of `a<T>`.
  EXPECT_EQ(run_case("a<T>::b()", type_path),
            "Path(PathSegment(a GenericArgs(< TypePath(Path(PathSegment(T))) >)) : : PathSegment(b ParenArgs(( ))))");
  EXPECT_EQ(run_case("a::b", mod_path), "Path(PathSegment(a) : : PathSegment(b))");
  // The path ends after `b`, which leaves the `<` at column 5 over.
  EXPECT_EQ(run_case("a::b<T>", mod_path), "error: unexpected token @1:5");
  EXPECT_EQ(run_case("<T>::a", mod_path), "error: expected identifier @1:1");
}

TEST(PathParse, Lifetimes) {
  // The apostrophe and the name are separate tokens in the tree, and a raw name keeps its `r#`. A
  // lifetime in an invisible group keeps the group's delimiters inside the Lifetime node.
  static const Case kCases[] = {
      {"'a", "Lifetime(' a)"},
      {"'static", "Lifetime(' static)"},
      {"'_", "Lifetime(' _)"},
      {"'r#a", "Lifetime(' r#a)"},
      {"\u27e6'a\u27e7", "Lifetime(\u27e6 ' a \u27e7)"},
      {"a", "error: expected lifetime @1:1"},
      {"", "error: unexpected end of input, expected lifetime @0:0"},
  };
  run_table(std::begin(kCases), std::end(kCases), parse_lifetime);
}

TEST(AttrParse, OuterAndInner) {
  // An Attribute holds its path and then a Verbatim with the remaining tokens, which is present
  // even when empty. The `unsafe ( )` wrapper stays as plain tokens around these two. Running out
  // of input inside brackets is reported at the closing one, so `#[]` gives 1:3 and not 0:0.
  // `#[unsafe]` has no parentheses, so the keyword is read as a path and refused.
  static const Case kOuter[] = {
      {"#[inline] #[derive(Debug, Clone)] #[doc = \"x\"]",
       "Verbatim(Attribute(# [ Path(PathSegment(inline)) Verbatim() ]) Attribute(# [ Path(PathSegment(derive)) "
       "Verbatim(( Debug , Clone )) ]) Attribute(# [ Path(PathSegment(doc)) Verbatim(= \"x\") ]))"},
      {"#[unsafe(no_mangle)]",
       "Verbatim(Attribute(# [ unsafe ( Path(PathSegment(no_mangle)) Verbatim() ) ]))"},
      {"#[unsafe(export_name = \"f\")]",
       "Verbatim(Attribute(# [ unsafe ( Path(PathSegment(export_name)) Verbatim(= \"f\") ) ]))"},
      {"#[rustfmt::skip]", "Verbatim(Attribute(# [ Path(PathSegment(rustfmt) : : PathSegment(skip)) Verbatim() ]))"},
      // The lexer turns doc comments into attributes.
      {"/// hi\n", "Verbatim(Attribute(# [ Path(PathSegment(doc)) Verbatim(= \" hi\") ]))"},
      {"#[\u27e6derive(Debug)\u27e7]",
       "Verbatim(Attribute(# [ \u27e6 Path(PathSegment(derive)) Verbatim(( Debug )) \u27e7 ]))"},
      // An inner attribute is not an outer one: it stays for the caller.
      {"#![a]", "error: unexpected token @1:1"},
      {"#[]", "error: unexpected end of input, expected identifier @1:3"},
      {"#[= 1]", "error: expected identifier @1:3"},
      {"#[unsafe]", "error: expected identifier, found keyword `unsafe` @1:3"},
  };
  run_table(std::begin(kOuter), std::end(kOuter), attrs<false>);
  // The doc text keeps the space after `//!`. The last row mirrors the outer table: an outer
  // attribute is left over when inner ones are wanted.
  static const Case kInner[] = {
      {"#![allow(x)] //! doc\n",
       "Verbatim(Attribute(# ! [ Path(PathSegment(allow)) Verbatim(( x )) ]) Attribute(# ! [ "
       "Path(PathSegment(doc)) Verbatim(= \" doc\") ]))"},
      {"#[a]", "error: unexpected token @1:1"},
  };
  run_table(std::begin(kInner), std::end(kInner), attrs<true>);
}

TEST(VisibilityParse, Forms) {
  // Visibility is optional, so empty input succeeds with an empty node. For `pub (u8)` the parser
  // takes `pub` and leaves the parenthesis at column 5. `pub(in)` is left at its parenthesis too,
  // as no path follows `in`; with a path there the parser is committed, and `pub(in a b)` fails
  // inside, at the `b` in column 10.
  static const Case kCases[] = {
      {"", "Visibility()"},
      {"pub", "Visibility(pub)"},
      {"pub(crate)", "Visibility(pub ( crate ))"},
      {"pub(self)", "Visibility(pub ( self ))"},
      {"pub(super)", "Visibility(pub ( super ))"},
      {"pub(in crate::a)", "Visibility(pub ( in Path(PathSegment(crate) : : PathSegment(a)) ))"},
      {"\u27e6pub(crate)\u27e7", "Visibility(\u27e6 pub ( crate ) \u27e7)"},
      {"\u27e6\u27e7", "Visibility(\u27e6 \u27e7)"},
      // A parenthesised type after `pub` (a tuple-struct field) is not a
      // restriction: it is left to the caller.
      {"pub (crate::T)", "error: unexpected token @1:5"},
      {"pub (u8)", "error: unexpected token @1:5"},
      {"\u27e6u8\u27e7", "error: unexpected token @1:1"},
      {"pub(in a b)", "error: unexpected token, expected `)` @1:10"},
      {"pub(in)", "error: unexpected token @1:4"},
  };
  run_table(std::begin(kCases), std::end(kCases), parse_visibility);
}

}  // namespace
}  // namespace syntax

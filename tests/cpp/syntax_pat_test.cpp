// Patterns: structure, round trip, errors.
#include <string>

#include "tests/cpp/big_stack.hpp"
#include "tests/cpp/syntax_case_util.hpp"

namespace syntax {
namespace {

using cases::Case;
using cases::run_case;
using cases::run_table;

// Punctuation and neighbours decide the node kind, because a pattern alone cannot say what a name
// refers to. A lone `None` stays a PatIdent, `Foo::Bar` is a PatPath, and an identifier used as a
// range bound, as in `X..=a::Y`, is a PatPath too. One trailing comma turns `(a)` from PatParen
// into PatTuple.
TEST(PatParse, Forms) {
  // A node is dumped as its kind with its children in parentheses, and punctuation appears one
  // character at a time, so `..=` reads `. . =`. That is why `&&mut x` gives two PatReference
  // nodes, with `mut` in the inner one. Separators are children as well, so the comma of `(a,)`
  // shows up in the dump.
  static const Case kCases[] = {
      {"x", "PatIdent(x)"},
      {"r#type", "PatIdent(r#type)"},
      {"ref mut x @ Some(_)", "PatIdent(ref mut x @ PatTupleStruct(Path(PathSegment(Some)) ( PatWild(_) )))"},
      {"mut self", "PatIdent(mut self)"},
      {"&x", "PatReference(& PatIdent(x))"},
      {"&&mut x", "PatReference(& PatReference(& mut PatIdent(x)))"},
      {"(a, b)", "PatTuple(( PatIdent(a) , PatIdent(b) ))"},
      {"(a,)", "PatTuple(( PatIdent(a) , ))"},
      {"(a)", "PatParen(( PatIdent(a) ))"},
      {"(..)", "PatTuple(( PatRest(. .) ))"},
      {"()", "PatTuple(( ))"},
      {"Point { x, y: (a, b), ref mut z, 0: w, #[a] .. }",
       "PatStruct(Path(PathSegment(Point)) { PatField(PatIdent(x)) , PatField(y : PatTuple(( PatIdent(a) , "
       "PatIdent(b) ))) , PatField(PatIdent(ref mut z)) , PatField(0 : PatIdent(w)) , PatRest(Attribute(# [ "
       "Path(PathSegment(a)) Verbatim() ]) . .) })"},
      {"S::<u8> {}", "PatStruct(Path(PathSegment(S : : GenericArgs(< TypePath(Path(PathSegment(u8))) >))) { })"},
      {"Self { x }", "PatStruct(Path(PathSegment(Self)) { PatField(PatIdent(x)) })"},
      {"Pair(inner, ..)", "PatTupleStruct(Path(PathSegment(Pair)) ( PatIdent(inner) , PatRest(. .) ))"},
      {"[first, rest @ .., last]",
       "PatSlice([ PatIdent(first) , PatIdent(rest @ PatRest(. .)) , PatIdent(last) ])"},
      {"None", "PatIdent(None)"},
      {"Self", "PatPath(Path(PathSegment(Self)))"},
      {"Foo::Bar", "PatPath(Path(PathSegment(Foo) : : PathSegment(Bar)))"},
      {"<T as Tr>::C",
       "PatPath(Path(QSelf(< TypePath(Path(PathSegment(T))) as Path(PathSegment(Tr)) > : :) PathSegment(C)))"},
      {"m!(x)", "PatMacro(Path(PathSegment(m)) ! ( Verbatim(x) ))"},
      {"const { 3 }", "PatConstBlock(const Block({ StmtExpr(ExprLit(3)) }))"},
      {"box x", "PatBox(box PatIdent(x))"},
      // Literals, negative numbers and ranges.
      {"true", "PatLit(true)"},
      {"b\"x\"", "PatLit(b\"x\")"},
      {"c\"x\"", "PatLit(c\"x\")"},
      {"-1", "PatLit(- 1)"},
      {"1..=5", "PatRange(PatLit(1) . . = PatLit(5))"},
      {"'a'..='z'", "PatRange(PatLit('a') . . = PatLit('z'))"},
      {"-5..", "PatRange(PatLit(- 5) . .)"},
      {"1..2", "PatRange(PatLit(1) . . PatLit(2))"},
      {"..=5", "PatRange(. . = PatLit(5))"},
      {"X..=a::Y", "PatRange(PatPath(Path(PathSegment(X))) . . = PatPath(Path(PathSegment(a) : : PathSegment(Y))))"},
      {"0...9", "PatRange(PatLit(0) . . . PatLit(9))"},
      {"..X", "PatRange(. . PatPath(Path(PathSegment(X))))"},
      {"[.., -1]", "PatSlice([ PatRest(. .) , PatLit(- 1) ])"},
      // Alternatives, a leading `|`, and alternatives nested in parentheses.
      {"A | B", "PatOr(PatIdent(A) | PatIdent(B))"},
      {"| A", "PatOr(| PatIdent(A))"},
      {"Some(A | B) | None",
       "PatOr(PatTupleStruct(Path(PathSegment(Some)) ( PatOr(PatIdent(A) | PatIdent(B)) )) | PatIdent(None))"},
      {"x @ 1..=2 | y", "PatOr(PatIdent(x @ PatRange(PatLit(1) . . = PatLit(2))) | PatIdent(y))"},
      // Invisible groups: a pattern fragment, and a path fragment continued.
      {"\u27e6x\u27e7", "PatGroup(\u27e6 PatIdent(x) \u27e7)"},
      {"\u27e6Some(x)\u27e7",
       "PatGroup(\u27e6 PatTupleStruct(Path(PathSegment(Some)) ( PatIdent(x) )) \u27e7)"},
      {"\u27e6a::B\u27e7(x)", "PatTupleStruct(Path(\u27e6 PathSegment(a) : : PathSegment(B) \u27e7) ( PatIdent(x) ))"},
      {"\u27e6S\u27e7 { x }", "PatStruct(Path(\u27e6 PathSegment(S) \u27e7) { PatField(PatIdent(x)) })"},
  };
  // `|` binds loosest: `x @ 1..=2 | y` splits into two alternatives, the first holding the whole
  // `x @` range. A leading `|` yields a PatOr even with a single alternative, as in `| A`.
  run_table(std::begin(kCases), std::end(kCases), parse_pat);
}

// Literal, expression and path fragments as range bounds: the group is the
// bound (a lone identifier in it is a path), on either side.
TEST(PatParse, RangeBoundFragments) {
  // Columns count bytes, and a group mark takes three in UTF-8. In `⟦a b⟧` the `a` sits at 4 and
  // the stray `b` at 6, hence `@1:6`; in `..=⟦_⟧` the mark covers 4 to 6 and `_` lands on 7. That
  // row shows `_` refused as a bound, though it is a pattern elsewhere.
  static const Case kCases[] = {
      {"⟦-5⟧..=5", "PatRange(PatGroup(⟦ PatLit(- 5) ⟧) . . = PatLit(5))"},
      {"⟦MIN⟧..=⟦MAX⟧",
       "PatRange(PatGroup(⟦ PatPath(Path(PathSegment(MIN))) ⟧) . . = PatGroup(⟦ PatPath(Path(PathSegment(MAX))) ⟧))"},
      {"⟦a::B⟧..=⟦-1⟧",
       "PatRange(PatGroup(⟦ PatPath(Path(PathSegment(a) : : PathSegment(B))) ⟧) . . = PatGroup(⟦ PatLit(- 1) ⟧))"},
      {"..=⟦-5⟧", "PatRange(. . = PatGroup(⟦ PatLit(- 5) ⟧))"},
      {"⟦'a'⟧..", "PatRange(PatGroup(⟦ PatLit('a') ⟧) . .)"},
      {"⟦x⟧ | ⟦1⟧..", "PatOr(PatGroup(⟦ PatIdent(x) ⟧) | PatRange(PatGroup(⟦ PatLit(1) ⟧) . .))"},
      {"[⟦1⟧.., x]", "PatSlice([ PatRange(PatGroup(⟦ PatLit(1) ⟧) . .) , PatIdent(x) ])"},
      {"⟦a b⟧", "error: unexpected token @1:6"},
      {"..=⟦_⟧", "error: expected pattern @1:7"},
  };
  run_table(std::begin(kCases), std::end(kCases), parse_pat);
}

// A position of `@0:0` marks input that ran out, where no token is left to point at; the other
// rows give the line and column of the offending token.
TEST(PatParse, Errors) {
  // `r#type` is accepted as a name in the forms above, but the bare keyword `type` is refused. In
  // a struct pattern `..` comes last with no comma after it: in `Foo { .., }` the comma at column
  // 9 is the error. A numeric field needs `: pattern`, so `Foo { 0 }` fails at the `0`.
  static const Case kCases[] = {
      {"&", "error: unexpected end of input, expected pattern @0:0"},
      {"#x", "error: expected pattern @1:1"},
      {"type", "error: expected pattern, found keyword `type` @1:1"},
      {"x @", "error: unexpected end of input, expected pattern @0:0"},
      {"..=", "error: unexpected end of input, expected pattern @0:0"},
      {"Foo { a b }", "error: expected `,` @1:9"},
      {"Foo { .., }", "error: unexpected token, expected `}` @1:9"},
      {"Foo { 0 }", "error: expected identifier @1:7"},
      {"Foo(a b)", "error: expected `,` @1:7"},
      {"[a b]", "error: expected `,` @1:4"},
      {"ref 3", "error: expected identifier @1:5"},
      {"A |", "error: unexpected end of input, expected pattern @0:0"},
  };
  run_table(std::begin(kCases), std::end(kCases), parse_pat);
}

// Without top-level alternatives the `|` is left to the caller (closure
// parameters end at it).
TEST(PatParse, NoTopAlt) {
  // run_case also refuses leftover tokens, so the parser stopping before `|` shows up as an error
  // at column 3 rather than as a bare PatIdent.
  EXPECT_EQ(run_case("a | b", parse_pat_no_top_alt), "error: unexpected token @1:3");
  EXPECT_EQ(run_case("(a | b)", parse_pat_no_top_alt), "PatParen(( PatOr(PatIdent(a) | PatIdent(b)) ))");
}

TEST(PatParse, DepthBound) {
  testing_support::on_big_stack([&] {
    for (const char* open : {"&", "(", "[", "S(", "box ", "x @ "}) {
      // Wrapping forms need a matching closer; prefix forms such as `box ` and `x @ ` need none.
      // Reading `open[1]` is in bounds for one-character strings, where it is the terminating
      // null.
      std::string close = open[0] == '(' || open[1] == '(' ? ")" : open[0] == '[' ? "]" : "";
      std::string deep;
      // Opener and closer counts must agree, or the input could fail for being unbalanced instead
      // of for its depth. For `S(` this builds 40000 + 1 + 20000 = 60001 characters.
      for (int i = 0; i < 20000; ++i) deep += open;
      deep += "x";
      for (int i = 0; i < 20000; ++i) deep += close;
      std::string got = run_case(deep, parse_pat);
      EXPECT_NE(got.find("error: nesting too deep to parse"), std::string::npos) << open << ": " << got.substr(0, 80);
    }
  });
}

}  // namespace
}  // namespace syntax

namespace syntax {
namespace {

// A look-ahead of several tokens reads each of them through invisible
// groups, as the reads after it do: a fragment that starts or ends inside
// the tokens looked at takes the road its tokens written out take.
TEST(FragmentLookAhead, EveryTokenThroughGroups) {
  // Rows mix patterns, types and items, so each one carries the parser it is run with.
  struct Row {
    const char* src;
    Result<Node> (*parse)(ParseStream&);
    const char* want;
  };
  auto item = [](ParseStream& in) { return parse_item(in); };
  // The groups sit where a parser must look past the first token to choose a form: the `{` after
  // `const`, the literal after `-`, the `:` after a field name, the `=` after `Item`. In
  // `⟦for<'a>⟧ T` the group ends before the type it applies to, so ForLifetimes keeps both marks
  // and T stays outside.
  const Row rows[] = {
      {"const ⟦{ 1 }⟧", parse_pat, "PatConstBlock(const Block(⟦ { StmtExpr(ExprLit(1)) } ⟧))"},
      {"-⟦1⟧", parse_pat, "PatLit(- NoneGroup(⟦ 1 ⟧))"},
      {"S { ⟦a⟧: x }", parse_pat, "PatStruct(Path(PathSegment(S)) { PatField(NoneGroup(⟦ a ⟧) : PatIdent(x)) })"},
      {"Tr<⟦Item⟧ = u8>", parse_type,
       "TypePath(Path(PathSegment(Tr GenericArgs(< AssocBinding(NoneGroup(⟦ Item ⟧) = "
       "TypePath(Path(PathSegment(u8)))) >))))"},
      {"#[⟦unsafe(no_mangle)⟧] fn f() {}", item,
       "ItemFn(Attribute(# [ ⟦ unsafe ( Path(PathSegment(no_mangle)) Verbatim() ) ⟧ ]) Visibility() "
       "Signature(fn f Generics() ( ) ReturnType() WhereClause()) Block({ }))"},
      {"fn f() where ⟦for<'a>⟧ T: Tr<'a> {}", item,
       "ItemFn(Visibility() Signature(fn f Generics() ( ) ReturnType() WhereClause(where "
       "WherePredicate(ForLifetimes(⟦ for < LifetimeParam(Lifetime(' a)) > ⟧) TypePath(Path(PathSegment(T))) : "
       "Bounds(TraitBound(Path(PathSegment(Tr GenericArgs(< Lifetime(' a) >)))))))) Block({ }))"},
  };
  for (const Row& r : rows) EXPECT_EQ(cases::run_case(r.src, r.parse), r.want) << r.src;
}

}  // namespace
}  // namespace syntax

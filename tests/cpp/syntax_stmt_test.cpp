/*
 * Checks how statements and blocks are parsed, including those that arrive in invisible groups.
 * Most tests lex a row, parse it with `parse_body`, and compare a compact outline of the nodes, or
 * the error and its place, with the expected text. Some also print the nodes back and compare
 * tokens and span ids with the input. Error places can be resolved only through the SourceMap that
 * was filled when the row was lexed, so map and tokens are kept together. The last tests cover
 * equality and the visitor.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/lexer.hpp"
#include "syntax/parse.hpp"
#include "syntax/parser.hpp"
#include "syntax/tree.hpp"
#include "tests/cpp/syntax_case_util.hpp"

namespace syntax {
namespace {

// Outline: statements, blocks and expressions as `Kind(children)` (the
// `Expr` prefix dropped, a path or literal expression as its text); items,
// types, patterns, attributes and macro bodies as their tokens in «».
bool expanded(NodeKind k) {
  // Block, MatchArm and Label are listed by hand beside the two predicates. A kind that is missing
  // here is shown flat in «», which hides the structure below it.
  return is_expr_kind(k) || is_stmt_kind(k) || k == NodeKind::Block || k == NodeKind::MatchArm ||
         k == NodeKind::Label;
}

std::string flat_text(const Node& n) {
  std::string s;
  TokenStream ts = n.to_tokens();
  for (const Token& t : ts.tokens()) {
    if (!s.empty()) s += ' ';
    // Tokens are joined by single spaces, so `a::b` comes out as `a : : b`.
    s += token_text(t);
  }
  return s;
}

// The order of the branches matters: leaves go first because they are just a token, and kinds that
// are not expanded are cut off before any recursion. A path or literal is shortened to its text
// only when it has a single child; with more, it falls through to the full form.
void outline_into(const Node& n, std::string& out) {
  if (n.is_leaf()) {
    out += token_text(n.tok);
  } else if (!expanded(n.kind)) {
    out += "«" + flat_text(n) + "»";
  } else if ((n.is(NodeKind::ExprPath) || n.is(NodeKind::ExprLit)) && n.kids.size() == 1) {
    out += flat_text(n);
  } else {
    std::string_view name = node_kind_name(n.kind);
    // Turns `ExprCall` into `Call`. `StmtExpr` keeps its name, since the test looks at the first
    // four characters. `substr` clamps, so shorter names are fine.
    if (name.substr(0, 4) == "Expr") name.remove_prefix(4);
    out += name;
    out += '(';
    for (size_t i = 0; i < n.kids.size(); ++i) {
      if (i) out += ' ';
      outline_into(n.kids[i], out);
    }
    out += ')';
  }
}

std::string outline(const std::vector<Node>& stmts) {
  std::string s;
  for (const Node& st : stmts) {
    if (!s.empty()) s += ' ';
    outline_into(st, s);
  }
  return s;
}

// Keeps the map next to the tokens, so the spans of an error can still be turned into line and
// column after parsing.
struct Lexed {
  SourceMap map;
  TokenStream ts;
};

Lexed lex_ok(const std::string& src) {
  Lexed l;
  auto r = lex(src, &l.map);
  EXPECT_TRUE(r.ok()) << src;
  // After a failed lex the stream stays empty and the failure has already been recorded.
  if (r.ok()) l.ts = std::move(*r);
  return l;
}

Result<std::vector<Node>> parse_body(const TokenStream& ts) {
  return parse_all(ts, [](ParseStream& in) { return parse_stmts(in); });
}

// `map` must be the one the tokens were lexed into. An error at the end of the input resolves to
// 0:0.
std::string where(const SourceMap& map, const Error& e) {
  auto lc = map.get(e.span());
  return std::to_string(lc.line) + ":" + std::to_string(lc.col);
}

// In the fragment tests `outline` may hold an error message with its place instead of a tree.
struct Row {
  const char* src;
  const char* outline;
};

TEST(StmtTest, StatementKinds) {
  // What follows `const` decides its meaning: `const C` starts an item, `const {` an expression.
  // An item such as `fn f() {}` needs no `;` before the next statement. An attribute in front of a
  // bare block belongs to the block expression, while one in front of `let` belongs to the
  // StmtLocal.
  const std::vector<Row> rows = {
      {";", "StmtEmpty(;)"},
      {"let x;", "StmtLocal(let «x» ;)"},
      {"let x: u8 = 1;", "StmtLocal(let «x» : «u8» = 1 ;)"},
      {"let Some(x) = y else { return };",
       "StmtLocal(let «Some ( x )» = y else Block({ StmtExpr(Return(return)) }) ;)"},
      {"let (a, b) = (1, 2);", "StmtLocal(let «( a , b )» = Tuple(( 1 , 2 )) ;)"},
      {"#[allow(x)] let x = 1;", "StmtLocal(«# [ allow ( x ) ]» let «x» = 1 ;)"},
      {"x; y", "StmtExpr(x ;) StmtExpr(y)"},
      {"fn f() {} x", "StmtItem(«fn f ( ) { }») StmtExpr(x)"},
      {"struct S; use a::b; const C: u8 = 1;",
       "StmtItem(«struct S ;») StmtItem(«use a : : b ;») StmtItem(«const C : u8 = 1 ;»)"},
      {"const { 1 }; unsafe { f() }", "StmtExpr(Const(const Block({ StmtExpr(1) })) ;) StmtExpr(Block(unsafe Block({ StmtExpr(Call(f ( ))) })))"},
      {"async move { x }", "StmtExpr(Async(async move Block({ StmtExpr(x) })))"},
      {"Box::pin(async move {})", "StmtExpr(Call(Box : : pin ( Async(async move Block({ })) )))"},
      {"#[cfg(a)] { x }", "StmtExpr(Block(«# [ cfg ( a ) ]» Block({ StmtExpr(x) })))"},
  };
  for (const Row& row : rows) {
    // Adds the row's source to failures in this round, which otherwise would not say which row
    // they belong to.
    SCOPED_TRACE(row.src);
    Lexed l = lex_ok(row.src);
    auto r = parse_body(l.ts);
    // Has to stop the test, because the lines below dereference the result.
    ASSERT_TRUE(r.ok()) << r.error().message() << " at " << where(l.map, r.error());
    EXPECT_EQ(outline(*r), row.outline);
    TokenStream printed;
    for (const Node& s : *r) s.print(printed);
    // `same_as` compares the tokens without their spans, so the span ids are compared separately
    // below.
    EXPECT_TRUE(printed.same_as(l.ts));
    // Must hold before the loop, which indexes both streams by the same position.
    ASSERT_EQ(printed.size(), l.ts.size());
    for (size_t i = 0; i < printed.size(); ++i) EXPECT_EQ(printed[i].span.id, l.ts[i].span.id);
  }
}

// A block-like expression at the start of a statement ends it, unless `.` or
// `?` continues it; elsewhere it is an ordinary operand.
TEST(StmtTest, BlockLikeStatements) {
  // In `if x {} - 1` the statement ends at the brace, so `- 1` is a Unary in a second statement.
  // In `match x {}.len() + 1` the `.` has already made it an ordinary expression, so the `+` is a
  // Binary. After `x =` or `let v =` the block-like part is an operand, and the operator binds to
  // it.
  const std::vector<Row> rows = {
      {"if x {} - 1", "StmtExpr(If(if x Block({ }))) StmtExpr(Unary(- 1))"},
      {"match x {} *y", "StmtExpr(Match(match x { })) StmtExpr(Unary(* y))"},
      {"{ a } (b)", "StmtExpr(Block(Block({ StmtExpr(a) }))) StmtExpr(Paren(( b )))"},
      {"{ a } [b]", "StmtExpr(Block(Block({ StmtExpr(a) }))) StmtExpr(Array([ b ]))"},
      {"loop {} &x", "StmtExpr(Loop(loop Block({ }))) StmtExpr(Reference(& x))"},
      {"if x {}; y", "StmtExpr(If(if x Block({ })) ;) StmtExpr(y)"},
      {"match x {}.len()", "StmtExpr(MethodCall(Match(match x { }) . len ( )))"},
      {"match x {}.len() + 1;", "StmtExpr(Binary(MethodCall(Match(match x { }) . len ( )) + 1) ;)"},
      {"unsafe { f() }?;", "StmtExpr(Try(Block(unsafe Block({ StmtExpr(Call(f ( ))) })) ?) ;)"},
      {"x = match y {} + 1;", "StmtExpr(Assign(x = Binary(Match(match y { }) + 1)) ;)"},
      {"let v = if a { 1 } else { 2 } * 3;",
       "StmtLocal(let «v» = Binary(If(if a Block({ StmtExpr(1) }) else Block({ StmtExpr(2) })) * 3) ;)"},
      {"'a: { break 'a; } x", "StmtExpr(Block(Label(«' a» :) Block({ StmtExpr(Break(break «' a») ;) }))) StmtExpr(x)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.src);
    Lexed l = lex_ok(row.src);
    auto r = parse_body(l.ts);
    ASSERT_TRUE(r.ok()) << r.error().message() << " at " << where(l.map, r.error());
    EXPECT_EQ(outline(*r), row.outline);
  }
}

// A macro invocation standing alone is a macro statement; followed by an
// operator it is the start of an expression.
TEST(StmtTest, MacroStatements) {
  // With braces a macro statement needs no `;`, so `m!{}` can stand directly before the next
  // statement. `m!{}? - 1` is one subtraction, because the `?` continues the expression.
  // `macro_rules! m` has a name after the `!` and is therefore an item.
  const std::vector<Row> rows = {
      {"m!{} m!(); m![a];", "StmtMacro(«m» ! { «» }) StmtMacro(«m» ! ( «» ) ;) StmtMacro(«m» ! [ «a» ] ;)"},
      {"m! { a } b", "StmtMacro(«m» ! { «a» }) StmtExpr(b)"},
      {"a::m!(x)", "StmtMacro(«a : : m» ! ( «x» ))"},
      {"#[a] m!();", "StmtMacro(«# [ a ]» «m» ! ( «» ) ;)"},
      {"m!(x).f();", "StmtExpr(MethodCall(Macro(«m» ! ( «x» )) . f ( )) ;)"},
      {"m![1] + x", "StmtExpr(Binary(Macro(«m» ! [ «1» ]) + x))"},
      {"m!{}.f() + 1;", "StmtExpr(Binary(MethodCall(Macro(«m» ! { «» }) . f ( )) + 1) ;)"},
      {"m!{}? - 1", "StmtExpr(Binary(Try(Macro(«m» ! { «» }) ?) - 1))"},
      {"macro_rules! m { () => {} }", "StmtItem(«macro_rules ! m { ( ) = > { } }»)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.src);
    Lexed l = lex_ok(row.src);
    auto r = parse_body(l.ts);
    ASSERT_TRUE(r.ok()) << r.error().message() << " at " << where(l.map, r.error());
    EXPECT_EQ(outline(*r), row.outline);
  }
}

struct ErrRow {
  const char* src;
  const char* message;
  const char* at;  // line:col, 0:0 for the call-site span
};

TEST(StmtTest, Errors) {
  // A missing `;` is reported at the token found in its place: `b` at column 3 in `a b`. For `let
  // x = 1` there is no such token, which gives 0:0. Errors inside a nested block keep their inner
  // place, so `{ a b }` points at column 5.
  const std::vector<ErrRow> rows = {
      {"a b", "expected `;`", "1:3"},
      {"let x = 1", "expected `;`", "0:0"},
      {"let x = ;", "expected an expression", "1:9"},
      {"f() g()", "expected `;`", "1:5"},
      {"m!() x", "expected `;`", "1:6"},
      {"{ a b }", "expected `;`", "1:5"},
      {"if x { a } else b", "expected curly braces", "1:17"},
  };
  for (const ErrRow& row : rows) {
    SCOPED_TRACE(row.src);
    Lexed l = lex_ok(row.src);
    auto r = parse_body(l.ts);
    // If a row parses against expectation, its outline is printed to show what was accepted.
    ASSERT_FALSE(r.ok()) << outline(*r);
    EXPECT_EQ(r.error().message(), row.message);
    EXPECT_EQ(where(l.map, r.error()), row.at);
  }
}

TEST(StmtTest, BlockEntry) {
  struct BlockRow {
    const char* src;
    const char* result;  // outline, or the error message and place
  };
  // Inner attributes become children of the Block, after the opening brace and before the
  // statements. The last expression has no `;` in its StmtExpr. Empty input gets a message of its
  // own, apart from the one for a token of another kind.
  const std::vector<BlockRow> rows = {
      {"{ #![allow(x)] a; b }", "Block({ «# ! [ allow ( x ) ]» StmtExpr(a ;) StmtExpr(b) })"},
      {"{}", "Block({ })"},
      {"x", "expected curly braces @1:1"},
      {"(x)", "expected curly braces @1:1"},
      {"", "unexpected end of input, expected curly braces @0:0"},
  };
  for (const BlockRow& row : rows) {
    SCOPED_TRACE(row.src);
    Lexed l = lex_ok(row.src);
    auto r = parse_all(l.ts, [](ParseStream& in) { return parse_block(in); });
    std::string got;
    if (r.ok()) {
      outline_into(*r, got);
    } else {
      got = r.error().message() + " @" + where(l.map, r.error());
    }
    EXPECT_EQ(got, row.result);
  }
}

// A block fragment of a declarative macro (an invisible group around a block)
// ends its statement like the block itself.
TEST(StmtTest, BlockFragmentStatement) {
  Lexed body = lex_ok("{ a }");
  TokenStream ts;
  // The group is built by hand here: a pair of tokens with no visible delimiter around those of `{
  // a }`.
  ts.push_group(Delimiter::None, Span{90}, body.ts);
  ts.push_ident("b", Span{91});
  auto r = parse_body(ts);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // If the group did not end its statement, `b` would be refused with "expected `;`", as in `a b`.
  EXPECT_EQ(outline(*r), "StmtExpr(Group(⟦ Block(Block({ StmtExpr(a) })) ⟧)) StmtExpr(b)");
}

// Statement and item fragments (`⟦ ⟧` marks an invisible group): a `let` or an
// item in a group is that statement, its delimiters kept around what it holds;
// a `let` needs no `;` and takes one after the group. Any other group is an
// expression.
TEST(StmtTest, Fragments) {
  // `⟦x⟧ + 1` is one Binary, but after `⟦if a {} else {}⟧` the statement is over and `- 1` is a
  // Unary. In `⟦let x = 1⟧ + 1` the error is at the `+`: the group's two marks take three bytes
  // each and the text between them nine, which makes 15, then a space, so column 17.
  const std::vector<Row> rows = {
      {"⟦let x = 1⟧; ⟦#[a] let y = 2⟧ ⟦x⟧",
       "StmtLocal(⟦ let «x» = 1 ⟧ ;) StmtLocal(⟦ «# [ a ]» let «y» = 2 ⟧) StmtExpr(Group(⟦ x ⟧))"},
      {"⟦let Some(x) = y else { return }⟧; x",
       "StmtLocal(⟦ let «Some ( x )» = y else Block({ StmtExpr(Return(return)) }) ⟧ ;) StmtExpr(x)"},
      {"⟦fn f() {}⟧ ⟦struct S;⟧ f()", "StmtItem(⟦ «fn f ( ) { }» ⟧) StmtItem(⟦ «struct S ;» ⟧) StmtExpr(Call(f ( )))"},
      // Attributes written before the group stay outside it.
      {"#[a] ⟦fn f() {}⟧ #[b] ⟦#[c] let x = 1⟧;",
       "StmtItem(«# [ a ]» ⟦ «fn f ( ) { }» ⟧) StmtLocal(«# [ b ]» ⟦ «# [ c ]» let «x» = 1 ⟧ ;)"},
      // Visibility fragments start items, empty or not.
      {"⟦⟧ fn f() {} ⟦pub(crate)⟧ struct S;", "StmtItem(«⟦ ⟧ fn f ( ) { }») StmtItem(«⟦ pub ( crate ) ⟧ struct S ;»)"},
      {"⟦x⟧ + 1", "StmtExpr(Binary(Group(⟦ x ⟧) + 1))"},
      // `unsafe {` and `const {` in a group are expressions, not items.
      {"⟦unsafe { a }⟧; ⟦const { 1 }⟧ b",
       "StmtExpr(Group(⟦ Block(unsafe Block({ StmtExpr(a) })) ⟧) ;) StmtExpr(Group(⟦ Const(const Block({ StmtExpr(1) })) ⟧)) "
       "StmtExpr(b)"},
      {"⟦if a {} else {}⟧ - 1", "StmtExpr(Group(⟦ If(if a Block({ }) else Block({ })) ⟧)) StmtExpr(Unary(- 1))"},
      {"⟦std::println⟧!(); ⟦m⟧! {} x", "StmtMacro(«⟦ std : : println ⟧» ! ( «» ) ;) StmtMacro(«⟦ m ⟧» ! { «» }) StmtExpr(x)"},
      {"⟦let x = 1⟧ + 1", "expected an expression @1:17"},
      {"⟦let x⟧ = 1;", "expected an expression @1:13"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.src);
    SourceMap map;
    // Unlike `lex_ok`, this lexer turns the `⟦ ⟧` marks into invisible groups.
    auto lexed = cases::lex_case(row.src, map);
    ASSERT_TRUE(lexed.ok());
    auto r = parse_body(*lexed);
    std::string got = r.ok() ? outline(*r) : r.error().message() + " @" + where(map, r.error());
    EXPECT_EQ(got, row.outline);
    // Error rows have no nodes to print back.
    if (!r.ok()) continue;
    TokenStream printed;
    for (const Node& st : *r) st.print(printed);
    EXPECT_TRUE(printed.same_as(*lexed));
    ASSERT_EQ(printed.size(), lexed->size());
    for (size_t i = 0; i < printed.size(); ++i) EXPECT_EQ(printed[i].span.id, (*lexed)[i].span.id) << i;
  }
}

// A `$b:block` fragment as a function body: the Block holds the group's
// delimiters around its braces.
TEST(StmtTest, FunctionBodyFragment) {
  // Nested groups keep their delimiters in order around the braces. The group must hold the block
  // and nothing more: with a stray `x` after it, the error still points at the `{` in column 11,
  // which is seven bytes of `fn f() ` and three for `⟦` before it.
  const Row rows[] = {
      {"fn f() ⟦{ 1 }⟧", "Block(⟦ { StmtExpr(ExprLit(1)) } ⟧)"},
      {"⟦⟧ fn f() ⟦⟦{ #![a] }⟧⟧", "Block(⟦ ⟦ { Attribute(# ! [ Path(PathSegment(a)) Verbatim() ]) } ⟧ ⟧)"},
      {"fn f() ⟦x⟧", "error: expected curly braces @1:11"},
      {"fn f() ⟦{ 1 } x⟧", "error: expected curly braces @1:11"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.src);
    SourceMap map;
    auto lexed = cases::lex_case(row.src, map);
    ASSERT_TRUE(lexed.ok());
    auto r = parse_all(*lexed, [](ParseStream& in) { return parse_item_fn(in); });
    if (!r.ok()) {
      EXPECT_EQ("error: " + r.error().message() + " @" + where(map, r.error()), row.outline);
      continue;
    }
    EXPECT_TRUE(r->to_tokens().same_as(*lexed));
    const Node* body = r->find(NodeKind::Block);
    ASSERT_NE(body, nullptr);
    // This dump keeps the full kind names, so the literal shows as `ExprLit(1)` where the outline
    // would print just `1`.
    EXPECT_EQ(debug_tree(*body), row.outline);
  }
}

// Equality ignores spans but not the statement's own `;`.
TEST(StmtTest, SpanInsensitiveEquality) {
  // `a` and `b` hold the same tokens with different line breaks, so just their spans differ. `c`
  // lacks the final `;`.
  Lexed a = lex_ok("Box::pin(async move { f(x).await });");
  Lexed b = lex_ok("\n  Box::pin(async move {\n f(x).await\n });");
  Lexed c = lex_ok("Box::pin(async move { f(x).await })");
  auto ra = parse_body(a.ts), rb = parse_body(b.ts), rc = parse_body(c.ts);
  ASSERT_TRUE(ra.ok() && rb.ok() && rc.ok());
  EXPECT_TRUE((*ra)[0].same_as((*rb)[0]));
  EXPECT_FALSE((*ra)[0].same_as((*rc)[0]));
}

// The default walk reaches the types inside expressions and statements.
TEST(StmtTest, VisitorReachesTypes) {
  struct Types : VisitMut {
    std::vector<std::string> seen;
    void on_type(Node& ty) override {
      seen.push_back(flat_text(ty));
      // Continues into the type's own children. Without it `Vec<A>` would be recorded, but not the
      // `A` inside it.
      walk(ty);
    }
  };
  Lexed l = lex_ok("let v: Vec<A> = x as B; let f = |a: C| -> D { a }; g::<E>(); S::<F> { x }; m!(G);");
  auto r = parse_body(l.ts);
  ASSERT_TRUE(r.ok()) << r.error().message();
  Types t;
  for (Node& s : *r) t.visit(s);
  // The types are expected in source order. `G` is absent because a macro's arguments are kept as
  // raw tokens, not parsed into types.
  EXPECT_EQ(t.seen, (std::vector<std::string>{"Vec < A >", "A", "B", "C", "D", "E", "F"}));
}

}  // namespace
}  // namespace syntax

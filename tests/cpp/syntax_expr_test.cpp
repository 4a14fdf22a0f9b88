/*
 * Tests the expression parser by comparing its trees, rendered as compact text outlines, with
 * tables of expected strings. A row's text is lexed, parsed with parse_all so that leftover tokens
 * count as an error, turned into an outline, and printed back to tokens that must match the input
 * in span and spacing. Rows that should fail are compared by message and by line and column, which
 * needs the SourceMap filled while lexing that same text. Macro input holds invisible groups, so
 * it is built token by token or through cases::lex_case. The last two tests generate their sources
 * and separate real nesting, which is bounded, from long chains, which are not.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/lexer.hpp"
#include "syntax/parse.hpp"
#include "syntax/parser.hpp"
#include "syntax/tree.hpp"
#include "tests/cpp/big_stack.hpp"
#include "tests/cpp/syntax_case_util.hpp"

namespace syntax {
namespace {

// Outline of an expression tree: expression and statement nodes (and the
// parts the expression parser lays out) as `Kind(children)` with the `Expr`
// prefix dropped; a path or literal expression alone as its text; any other
// node (paths, types, patterns, attributes, macro bodies) as its tokens in
// «».
bool expanded(NodeKind k) {
  // The kinds that are neither expression nor statement are listed because an outline has to
  // descend through them: a match arm or field value left out here would print its inner
  // expression as flat tokens and hide its structure.
  return is_expr_kind(k) || is_stmt_kind(k) || k == NodeKind::Block || k == NodeKind::MatchArm ||
         k == NodeKind::FieldValue || k == NodeKind::Label;
}

std::string flat_text(const Node& n) {
  TokenStream ts = n.to_tokens();
  std::string s;
  // Starts true so that the text has no leading space.
  bool glue = true;
  for (const Token& t : ts.tokens()) {
    if (!glue) s += ' ';
    s += token_text(t);
    // Only joint punctuation sticks to what follows, so the spacing of the lexed tokens shows in
    // the text: `a::<u8>::b` gives `a ::< u8 >:: b`, with a space after `<` and after the last
    // colon because neither is joint.
    glue = t.kind == TokenKind::Punct && t.joint();
  }
  return s;
}

void outline_into(const Node& n, std::string& out) {
  // An operator inside an expanded node is a run of single-character leaves, each printed as a
  // separate child. That is why expected strings show `<<` as `< <` and `..=` as `. . =`, while
  // flat text keeps joint characters together.
  if (n.is_leaf()) {
    out += token_text(n.tok);
    return;
  }
  if (!expanded(n.kind)) {
    out += "«" + flat_text(n) + "»";
    return;
  }
  // The shortcut needs exactly one child. With an attribute in front there are two, so `#[a] x`
  // falls through and prints as `Path(«# [ a ]» «x»)`, keeping the attribute visible.
  if ((n.is(NodeKind::ExprPath) || n.is(NodeKind::ExprLit)) && n.kids.size() == 1) {
    out += flat_text(n);
    return;
  }
  std::string_view name = node_kind_name(n.kind);
  // ExprBlock and Block both come out as `Block` after this, hence the doubled `Block(Block({ ...
  // }))` in the tables: the outer one is the expression, the inner one the braces and statements.
  // StmtExpr keeps its full name because it starts with `Stmt`.
  if (name.substr(0, 4) == "Expr") name.remove_prefix(4);
  out += name;
  out += '(';
  for (size_t i = 0; i < n.kids.size(); ++i) {
    if (i) out += ' ';
    outline_into(n.kids[i], out);
  }
  out += ')';
}

std::string outline(const Node& n) {
  std::string s;
  outline_into(n, s);
  return s;
}

// Every token of `printed` is the token of `input` at the same place, with
// the same span and spacing.
void expect_round_trip(const TokenStream& input, const TokenStream& printed) {
  ASSERT_TRUE(printed.same_as(input)) << to_string(printed) << "\nvs\n" << to_string(input);
  // Must stay a fatal check placed before the loop, since the loop indexes both streams by the
  // input's size.
  ASSERT_EQ(printed.size(), input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    EXPECT_EQ(printed[i].span.id, input[i].span.id) << "token " << i;
    EXPECT_EQ(printed[i].spacing, input[i].spacing) << "token " << i;
  }
}

// Keeps the map beside the tokens lexed with it, because the spans in `ts` can be turned into a
// line and column only through that map.
struct Lexed {
  SourceMap map;
  TokenStream ts;
};

Lexed lex_ok(const std::string& src) {
  Lexed l;
  auto r = lex(src, &l.map);
  // A fatal ASSERT can't be used in a function that returns a value, so a lexing failure is
  // recorded here and the caller goes on with an empty token stream.
  EXPECT_TRUE(r.ok()) << src << ": " << (r.ok() ? "" : r.error().message());
  if (r.ok()) l.ts = std::move(*r);
  return l;
}

std::string where(const SourceMap& map, const Error& e) {
  auto lc = map.get(e.span());
  return std::to_string(lc.line) + ":" + std::to_string(lc.col);
}

// `src` doubles as the trace label of a failing row. In the Fragments table `outline` may instead
// hold an expected error with its position.
struct Row {
  const char* src;
  const char* outline;
};

void check_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.src);
    Lexed l = lex_ok(row.src);
    auto r = parse_all(l.ts, [](ParseStream& in) { return parse_expr(in); });
    // Leaves check_rows at the first row that fails to parse, so the rows after it are not run; a
    // wrong outline is only recorded and the loop goes on.
    ASSERT_TRUE(r.ok()) << r.error().message() << " at " << where(l.map, r.error());
    EXPECT_EQ(outline(*r), row.outline);
    expect_round_trip(l.ts, r->to_tokens());
  }
}

// Each row mixes operators whose grouping would differ if one level were misplaced. In `a + b as
// u64 * c` the cast binds first, then `*`, then `+`; `=` and the compound assignments group to the
// right, and a range takes in whole operands such as `b + 1` or `a || b`.
TEST(ExprTest, PrecedenceAndAssociativity) {
  check_rows({
      {"a + b * c - d", "Binary(Binary(a + Binary(b * c)) - d)"},
      {"a * b / c % d", "Binary(Binary(Binary(a * b) / c) % d)"},
      {"a << b + c & d ^ e | f", "Binary(Binary(Binary(Binary(a < < Binary(b + c)) & d) ^ e) | f)"},
      {"!a && b == c || d < e && f >= g",
       "Binary(Binary(Unary(! a) & & Binary(b = = c)) | | Binary(Binary(d < e) & & Binary(f > = g)))"},
      {"a = b = c", "Assign(a = Assign(b = c))"},
      {"a += b <<= c", "CompoundAssign(a + = CompoundAssign(b < < = c))"},
      {"x >>= 1 | 2", "CompoundAssign(x > > = Binary(1 | 2))"},
      {"-x as u8 as i32", "Cast(Cast(Unary(- x) as «u8») as «i32»)"},
      {"a + b as u64 * c", "Binary(a + Binary(Cast(b as «u64») * c))"},
      {"*a.b", "Unary(* Field(a . b))"},
      {"-a?", "Unary(- Try(a ?))"},
      {"a..b + 1", "Range(a . . Binary(b + 1))"},
      {"a || b..c && d", "Range(Binary(a | | b) . . Binary(c & & d))"},
      {"x = a..=b", "Assign(x = Range(a . . = b))"},
      {"a != b", "Binary(a ! = b)"},
  });
}

// Spacing matters for tuple fields: in `x.0.1` the lexer delivers `0.1` as one literal, giving a
// single Field, while `x.0 .1` gives two nested ones. `&raw` followed by neither `const` nor `mut`
// is a plain reference to a path called `raw`.
TEST(ExprTest, PrefixAndPostfix) {
  check_rows({
      {"&mut *x", "Reference(& mut Unary(* x))"},
      {"&&x", "Reference(& Reference(& x))"},
      {"&raw const x", "Reference(& raw const x)"},
      {"&raw mut x.f", "Reference(& raw mut Field(x . f))"},
      {"&raw", "Reference(& raw)"},
      {"x.0.1", "Field(x . 0.1)"},
      {"x.0 .1", "Field(Field(x . 0) . 1)"},
      {"f(a, b,)[i]", "Index(Call(f ( a , b , )) [ i ])"},
      {"a.b().c::<T>(1, 2)?.await",
       "Await(Try(MethodCall(MethodCall(a . b ( )) . c : : «< T >» ( 1 , 2 )) ?) . await)"},
      {"f()()", "Call(Call(f ( )) ( ))"},
      {"a::<u8>::b(x)", "Call(a ::< u8 >:: b ( x ))"},
      {"<T as Tr>::f()", "Call(< T as Tr >:: f ( ))"},
  });
}

// A trailing comma decides between Paren and Tuple, and `;` between Array and Repeat. In a struct
// literal `..` may stand with or without a base expression.
TEST(ExprTest, AtomsAndLiterals) {
  check_rows({
      {"()", "Tuple(( ))"},
      {"(a)", "Paren(( a ))"},
      {"(a,)", "Tuple(( a , ))"},
      {"(a, b)", "Tuple(( a , b ))"},
      {"[]", "Array([ ])"},
      {"[a, b,]", "Array([ a , b , ])"},
      {"[0u8; N * 2]", "Repeat([ 0u8 ; Binary(N * 2) ])"},
      {"S { a, b: 1, 0: c, ..base }", "Struct(«S» { FieldValue(a) , FieldValue(b : 1) , FieldValue(0 : c) , . . base })"},
      {"S { .. }", "Struct(«S» { . . })"},
      {"Self {}", "Struct(«Self» { })"},
      {"true", "true"},
      {"c\"text\"", "c\"text\""},
      {"m!(a, b)", "Macro(«m» ! ( «a , b» ))"},
      {"a::m![x]", "Macro(«a :: m» ! [ «x» ])"},
      {"_ = f()", "Assign(Underscore(_) = Call(f ( )))"},
      // Destructuring assignment: `..` as a rest element, `_` as a hole.
      {"[a, .., b] = x", "Assign(Array([ a , Range(. .) , b ]) = x)"},
      {"(a, _) = t", "Assign(Tuple(( a , Underscore(_) )) = t)"},
      {"S { a, .. } = s", "Assign(Struct(«S» { FieldValue(a) , . . }) = s)"},
      {"#[a] x", "Path(«# [ a ]» «x»)"},
      {"f(#[a] x, y)", "Call(f ( Path(«# [ a ]» «x») , y ))"},
  });
}

// Several rows pin down where a construct ends. `break 'a 1` names a target, but in `break 'a:
// loop {}` the colon makes the label part of the loop that is the value. A block arm needs no
// comma, yet `match y {}.f()` as an arm body continues into the method call. The value of a `let`
// condition stops before `&&` and `||`.
TEST(ExprTest, BlocksAndControlFlow) {
  check_rows({
      {"{ x }", "Block(Block({ StmtExpr(x) }))"},
      {"unsafe { x }", "Block(unsafe Block({ StmtExpr(x) }))"},
      {"const { 1 }", "Const(const Block({ StmtExpr(1) }))"},
      {"async move { x }", "Async(async move Block({ StmtExpr(x) }))"},
      {"async {}", "Async(async Block({ }))"},
      {"'a: { break 'a 1 }", "Block(Label(«'a» :) Block({ StmtExpr(Break(break «'a» 1)) }))"},
      {"'a: loop { continue 'a }", "Loop(Label(«'a» :) loop Block({ StmtExpr(Continue(continue «'a»)) }))"},
      {"if a { b } else if c { d } else { e }",
       "If(if a Block({ StmtExpr(b) }) else If(if c Block({ StmtExpr(d) }) else Block({ StmtExpr(e) })))"},
      {"if let Some(x) = y && z {}", "If(if Binary(Let(let «Some ( x )» = y) & & z) Block({ }))"},
      {"if let A = b && let C = d || e {}",
       "If(if Binary(Binary(Let(let «A» = b) & & Let(let «C» = d)) | | e) Block({ }))"},
      {"while let Some(x) = it.next() {}", "While(while Let(let «Some ( x )» = MethodCall(it . next ( ))) Block({ }))"},
      {"for i in 0.. {}", "ForLoop(for «i» in Range(0 . .) Block({ }))"},
      {"for x in v.iter() { f(x); }",
       "ForLoop(for «x» in MethodCall(v . iter ( )) Block({ StmtExpr(Call(f ( x )) ;) }))"},
      {"match x { A => {} B => 1, _ if c => d }",
       "Match(match x { MatchArm(«A» = > Block(Block({ }))) MatchArm(«B» = > 1 ,) MatchArm(«_» if c = > d) })"},
      {"match x { A => match y {}.f(), B => m!{} }",
       "Match(match x { MatchArm(«A» = > MethodCall(Match(match y { }) . f ( )) ,) MatchArm(«B» = > Macro(«m» ! { «» })) })"},
      {"loop { break 'a: loop {} }", "Loop(loop Block({ StmtExpr(Break(break Loop(Label(«'a» :) loop Block({ })))) }))"},
      {"try!(x)?", "Try(Macro(«try» ! ( «x» )) ?)"},
      {"return", "Return(return)"},
      {"break", "Break(break)"},
      {"return a + b", "Return(return Binary(a + b))"},
      {"x = return", "Assign(x = Return(return))"},
  });
}

// In a condition or match scrutinee `S {` is a path followed by the body's brace, so `match S {}`
// is a match with no arms. Parentheses, call arguments and array brackets lift the restriction
// again, and the braces in `let S { a }` belong to a pattern.
TEST(ExprTest, StructLiteralRestriction) {
  check_rows({
      {"if x == S {}", "If(if Binary(x = = S) Block({ }))"},
      {"match S {}", "Match(match S { })"},
      {"while x {}", "While(while x Block({ }))"},
      {"if (S {}) == x {}", "If(if Binary(Paren(( Struct(«S» { }) )) = = x) Block({ }))"},
      {"if f(S { a }) {}", "If(if Call(f ( Struct(«S» { FieldValue(a) }) )) Block({ }))"},
      {"match [S {}] { _ => {} }", "Match(match Array([ Struct(«S» { }) ]) { MatchArm(«_» = > Block(Block({ }))) })"},
      {"if let S { a } = x {}", "If(if Let(let «S { a }» = x) Block({ }))"},
  });
}

// `||` starts a closure without parameters where an operand is expected, but is the logical
// operator after one, so `a || |x| x` holds both a Binary and a Closure. A closure body takes in
// an assignment and stops at the comma of an enclosing argument list.
TEST(ExprTest, Closures) {
  check_rows({
      {"|x, y: u8| x + y", "Closure(| «x» , «y : u8» | Binary(x + y))"},
      {"|| -> u8 { 1 }", "Closure(| | «-> u8» Block(Block({ StmtExpr(1) })))"},
      {"move || a = b", "Closure(move | | Assign(a = b))"},
      {"async move |x| x.await", "Closure(async move | «x» | Await(x . await))"},
      {"async || {}", "Closure(async | | Block(Block({ })))"},
      {"|&(a, b),| a", "Closure(| «& ( a , b )» , | a)"},
      {"for<'a> |x: &'a u8| *x", "Closure(«for < 'a >» | «x : & 'a u8» | Unary(* x))"},
      {"a || |x| x", "Binary(a | | Closure(| «x» | x))"},
      {"f(|x| x, y)", "Call(f ( Closure(| «x» | x) , y ))"},
  });
}

// A literal token `-1` (a macro's negative literal) is one literal leaf; an
// invisible group is parsed as one expression.
TEST(ExprTest, MacroTokens) {
  TokenStream neg;
  neg.push_literal("-1", Span{1});
  auto r = parse_all(neg, [](ParseStream& in) { return parse_expr(in); });
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(outline(*r), "-1");

  // ⟦a + b⟧ * c keeps the grouping of the fragment.
  TokenStream inner;
  // Each token pushed by hand gets its own span number, so the round-trip check notices if one is
  // swapped for another.
  inner.push_ident("a", Span{2});
  inner.push_punct('+', Spacing::Alone, Span{3});
  inner.push_ident("b", Span{4});
  TokenStream ts;
  ts.push_group(Delimiter::None, Span{5}, inner);
  ts.push_punct('*', Spacing::Alone, Span{6});
  ts.push_ident("c", Span{7});
  auto g = parse_all(ts, [](ParseStream& in) { return parse_expr(in); });
  ASSERT_TRUE(g.ok()) << g.error().message();
  // Without the group the same tokens would parse as `a + (b * c)`; the Group node is what keeps
  // the sum as the left operand of `*`.
  EXPECT_EQ(outline(*g), "Binary(Group(⟦ Binary(a + b) ⟧) * c)");
  expect_round_trip(ts, g->to_tokens());
}

// Fragments of declarative macros (`⟦ ⟧` marks an invisible group): each
// group is one operand whatever it holds, a lifetime group labels a loop, a
// path group names a macro, and a block group stands wherever a block does.
// Rows give the outline, or the error and its position.
TEST(ExprTest, Fragments) {
  // Both error rows point at a token inside the group, and the three-column marker counts. In `if
  // x ⟦y⟧` the marker takes columns 6 to 8 and `y` is at 9; in `⟦a b⟧` the `b` is at 6.
  const std::vector<Row> rows = {
      {"a * ⟦b + c⟧", "Binary(a * Group(⟦ Binary(b + c) ⟧))"},
      {"-⟦a + b⟧.f()", "Unary(- MethodCall(Group(⟦ Binary(a + b) ⟧) . f ( )))"},
      {"⟦a⟧ = ⟦b⟧ + ⟦c = d⟧", "Assign(Group(⟦ a ⟧) = Binary(Group(⟦ b ⟧) + Group(⟦ Assign(c = d) ⟧)))"},
      {"⟦x⟧ as ⟦u8⟧ < 1", "Binary(Cast(Group(⟦ x ⟧) as «⟦ u8 ⟧») < 1)"},
      {"⟦a⟧..⟦b⟧", "Range(Group(⟦ a ⟧) . . Group(⟦ b ⟧))"},
      {"⟦'a⟧: loop { break ⟦'a⟧ 1 }", "Loop(Label(«⟦ 'a ⟧» :) loop Block({ StmtExpr(Break(break «⟦ 'a ⟧» 1)) }))"},
      {"⟦'a⟧: for x in y { continue ⟦'a⟧ }",
       "ForLoop(Label(«⟦ 'a ⟧» :) for «x» in y Block({ StmtExpr(Continue(continue «⟦ 'a ⟧»)) }))"},
      // A labelled loop as one expression fragment is the value of `break`.
      {"loop { break ⟦'a: loop {}⟧ }",
       "Loop(loop Block({ StmtExpr(Break(break Group(⟦ Loop(Label(«'a» :) loop Block({ })) ⟧))) }))"},
      {"⟦std::vec⟧![1]", "Macro(«⟦ std :: vec ⟧» ! [ «1» ])"},
      {"if ⟦c⟧ ⟦{ 1 }⟧ else ⟦{ 2 }⟧", "If(if Group(⟦ c ⟧) Block(⟦ { StmtExpr(1) } ⟧) else Block(⟦ { StmtExpr(2) } ⟧))"},
      {"async move ⟦{}⟧", "Async(async move Block(⟦ { } ⟧))"},
      {"const ⟦{ 1 }⟧", "Const(const Block(⟦ { StmtExpr(1) } ⟧))"},
      {"|| ⟦{ 1 }⟧", "Closure(| | Group(⟦ Block(Block({ StmtExpr(1) })) ⟧))"},
      {"while x ⟦⟦{}⟧⟧", "While(while x Block(⟦ ⟦ { } ⟧ ⟧))"},
      {"if x ⟦y⟧", "expected curly braces @1:9"},
      {"⟦a b⟧", "unexpected token @1:6"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.src);
    SourceMap map;
    auto lexed = cases::lex_case(row.src, map);
    ASSERT_TRUE(lexed.ok());
    auto r = parse_all(*lexed, [](ParseStream& in) { return parse_expr(in); });
    if (!r.ok()) {
      // Success and error rows share one field, so a row that unexpectedly fails to parse shows
      // its error text against the wanted outline.
      EXPECT_EQ(r.error().message() + " @" + where(map, r.error()), row.outline);
      continue;
    }
    EXPECT_EQ(outline(*r), row.outline);
    expect_round_trip(*lexed, r->to_tokens());
  }
}

struct ErrRow {
  const char* src;
  const char* message;
  const char* at;  // line:col, 0:0 for the call-site span
};

TEST(ExprTest, Errors) {
  // Input that runs out at the top level has no token to point at and reports 0:0, while inside a
  // delimited group the position is that of the closing delimiter: in `(a +)` that is column 5.
  // Other errors point at the first token that doesn't fit.
  const std::vector<ErrRow> rows = {
      {"", "unexpected end of input, expected an expression", "0:0"},
      {"a +", "unexpected end of input, expected an expression", "0:0"},
      {"(a +)", "unexpected end of input, expected an expression", "1:5"},
      {"f(a,,)", "expected an expression", "1:5"},
      {"a b", "unexpected token", "1:3"},
      {"f(a b)", "expected `,`", "1:5"},
      {"x.(y)", "expected identifier or integer", "1:3"},
      {"S { a: }", "unexpected end of input, expected an expression", "1:8"},
      {"S { a b }", "expected `,`", "1:7"},
      {"match x { A => 1 B => 2 }", "expected `,`", "1:18"},
      {"match x { A 1 }", "expected `=>`", "1:13"},
      {"if x", "unexpected end of input, expected curly braces", "0:0"},
      {"if x y", "expected curly braces", "1:6"},
      {"[a; 1, 2]", "unexpected token, expected `]`", "1:6"},
      {"|x y", "expected `,` or `|`", "1:4"},
      {"else", "expected an expression", "1:1"},
      {"# x", "expected an expression", "1:1"},
  };
  for (const ErrRow& row : rows) {
    SCOPED_TRACE(row.src);
    Lexed l = lex_ok(row.src);
    auto r = parse_all(l.ts, [](ParseStream& in) { return parse_expr(in); });
    ASSERT_FALSE(r.ok()) << outline(*r);
    EXPECT_EQ(r.error().message(), row.message);
    EXPECT_EQ(where(l.map, r.error()), row.at);
  }
}

// Gives an empty string when `n` is zero or less. LongChains passes a size_t, so counts must stay
// within the range of int.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Real nesting stops at the depth bound with a clean error; a chain inside
// it adds nothing to the nesting.
TEST(ExprTest, DepthBoundCountsNesting) {
  testing_support::on_big_stack([] {
    struct DepthRow {
      std::string src;
      bool ok;
    };
    // The expression is one level, each parenthesis one more.
    const int n = kMaxParseDepth - 1;
    // `n` parentheses plus the expression itself make exactly kMaxParseDepth levels, the last
    // count accepted; one more pair must fail. The third row puts 10,000 links inside the deepest
    // pair to show that they use up no levels. The remaining rows each repeat a different nesting
    // construct 100,000 times, so each must check the bound.
    const std::vector<DepthRow> rows = {
        {repeat("(", n) + "1" + repeat(")", n), true},
        {repeat("(", n + 1) + "1" + repeat(")", n + 1), false},
        {repeat("(", n) + "1" + repeat(".f() + 1 * 1", 10000) + repeat(")", n), true},
        {repeat("-", 100000) + "x", false},
        {repeat("{", 100000) + repeat("}", 100000), false},
        {repeat("|a| ", 100000) + "x", false},
        {repeat("if x { ", 100000) + repeat("}", 100000), false},
        {"if " + repeat("let a = ", 100000) + "x {}", false},
        {repeat("return ", 100000), false},
    };
    for (const DepthRow& row : rows) {
      // The sources run to hundreds of thousands of characters, so only the start goes into the
      // trace.
      SCOPED_TRACE(row.src.substr(0, 60));
      Lexed l = lex_ok(row.src);
      // Uses its own stream instead of parse_all because the depth counter has to be read from it
      // after the parse, also after a failed one.
      ParseStream in(l.ts);
      auto r = parse_expr(in);
      EXPECT_EQ(r.ok(), row.ok) << (r.ok() ? "parsed" : r.error().message());
      // Every level the parse took is given back.
      EXPECT_EQ(in.shared().depth, 0);
      if (!r.ok()) {
        // Requires the depth message itself, so a row can't pass by failing for another reason,
        // such as the missing operand in a source that is otherwise incomplete.
        EXPECT_EQ(r.error().message(), "nesting too deep to parse");
      }
    }
  });
}

// Chains and sequences of any length are read in loops. The trees they
// make are as deep as the chain is long (`a + b + c` nests to the left,
// receivers nest, `else if` nests to the right); printing, copy, equality,
// the visitor and the destructor get through them on the normal stack.
TEST(ExprTest, LongChains) {
  // A source is `head`, then `link` repeated, then `tail`: two links of the sum row give `x + x +
  // x`. The pieces must join into a valid expression for any number of links.
  struct Chain {
    const char* name;
    std::string head, link, tail;
  };
  const Chain chains[] = {
      {"sum", "x", " + x", ""},
      {"mixed precedence", "x", " * x + x << x", ""},
      {"logic", "x", " || x && x", ""},
      {"casts", "x", " as u8", ""},
      {"assignments", "x", " = x", ""},
      {"compound assignments", "x", " += x", ""},
      {"method calls", "x", ".f(x)", ""},
      {"turbofish calls", "x", ".f::<T>()", ""},
      {"fields", "x", ".f", ""},
      {"calls", "f", "(x)", ""},
      {"indexing", "x", "[x]", ""},
      {"try", "x", "?", ""},
      {"await", "x", ".await", ""},
      {"else if", "if x {}", " else if x {}", " else {}"},
      {"statements", "{", "let a = x; x; ", "}"},
      {"match arms", "match x {", "_ => x, ", "}"},
      {"array elements", "[", "x, ", "]"},
      {"call arguments", "f(", "x, ", ")"},
      {"struct fields", "S {", "a: x, ", "}"},
      {"closure parameters", "|", "a, ", "| x"},
      {"generic arguments", "f::<", "T, ", ">()"},
      {"or-patterns", "match x { ", "a | ", "b => x }"},
      {"let chains", "if let a = x", " && let a = x", " {}"},
  };
  // Changes the tree as well as counting. The count shows whether the visitor reached each
  // identifier, and the changed text shows whether a copy is independent of its source.
  struct Renamer : VisitMut {
    size_t idents = 0;
    void on_ident(Token& id) override {
      ++idents;
      id.text += "_";
    }
  };
  for (size_t n : {size_t{10000}, size_t{100000}}) {
    for (const Chain& c : chains) {
      SCOPED_TRACE(std::string(c.name) + " x" + std::to_string(n));
      std::string src = c.head + repeat(c.link, n) + c.tail;
      Lexed l = lex_ok(src);
      auto r = parse_all(l.ts, parse_expr);
      ASSERT_TRUE(r.ok()) << r.error().message();
      // The tree's span is that of its first token. When that token opens a group, as in the
      // statements and array rows, the span of the whole group is expected.
      EXPECT_EQ(r->span(), l.ts[0].kind == TokenKind::Open ? l.ts[0].group_span : l.ts[0].span);
      TokenStream printed = r->to_tokens();
      ASSERT_EQ(printed.size(), l.ts.size());
      size_t idents = 0;
      for (size_t i = 0; i < printed.size(); ++i) {
        // Fatal checks inside the loop stop at the first mismatch instead of reporting one for
        // each of the many tokens after it.
        ASSERT_TRUE(printed[i].same_as(l.ts[i])) << i;
        ASSERT_EQ(printed[i].span, l.ts[i].span) << i;
        idents += printed[i].is_ident();
      }
      Node copy = *r;
      EXPECT_TRUE(copy.same_as(*r));
      Renamer v;
      v.visit(copy);
      // Compares with the identifier tokens counted in the printed stream, so an identifier that
      // the visitor skips or visits twice shows up as a difference.
      EXPECT_EQ(v.idents, idents);
      // Had the copy shared nodes with `*r`, the renaming would have changed both and they would
      // still compare equal.
      EXPECT_FALSE(copy.same_as(*r));
      // A copy assigned over a deep tree frees the old one.
      copy = *r;
      EXPECT_TRUE(copy.same_as(*r));
    }
  }
}

}  // namespace
}  // namespace syntax

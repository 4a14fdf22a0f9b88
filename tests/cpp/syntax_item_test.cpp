/*
 * Feeds Rust source strings to the item parser and compares a short text outline of each resulting
 * tree with an expected string. Accepted inputs are mostly also printed back to tokens and
 * compared with what the lexer gave, so a tree of the right shape that loses a span or a joint
 * mark still fails. Rejected inputs are compared by message and by the line and column that the
 * SourceMap filled during lexing gives for the error's span. Further tests cover lookahead, which
 * must leave the stream where it was, very long and very deep inputs, invisible groups, and the
 * split of a signature into its parts.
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

// The kinds whose layout the item parser decides are shown with their
// elements; any other node (types, patterns, expressions, paths, generics,
// attributes, blocks) by its kind alone, followed by `()` when it is empty.
bool expanded(NodeKind k) {
  switch (k) {
    case NodeKind::Signature:
    case NodeKind::Abi:
    case NodeKind::Receiver:
    case NodeKind::FnArgTyped:
    case NodeKind::Variadic:
    case NodeKind::Field:
    case NodeKind::Variant:
    case NodeKind::UseTree:
    case NodeKind::ImplItemFn:
    // Listed so that an ABI literal wrapped in an invisible group shows its tokens: `extern ⟦"C"⟧
    // fn` gives `Abi(extern NoneGroup(⟦ "C" ⟧))` instead of a bare kind name.
    case NodeKind::NoneGroup:
      return true;
    default:
      // ItemGroup and the Item* kinds are expanded through this predicate. A kind newly accepted
      // by it changes the outlines here, and the expected strings then have to spell out its
      // children.
      return is_item_kind(k);
  }
}

// Appends to one shared string while walking the tree in source order. It descends only through
// expanded kinds, so a Block or Generics ends the walk whatever it holds. For `struct Unit;` the
// two keyword-like leaves print their text, the two empty nodes print with `()`, and the result is
// `ItemStruct(Visibility() struct Unit Generics() ;)`.
void outline_into(const Node& n, std::string& out) {
  if (n.is_leaf()) {
    std::string d = debug_tree(n);
    out += d;
    return;
  }
  out += node_kind_name(n.kind);
  if (!expanded(n.kind)) {
    // Optional parts stay in the tree as nodes without children, so the `()` is what tells a
    // missing part from a present one: `fn f() {}` shows `WhereClause()`, while a function with
    // `where T: Copy` shows `WhereClause`.
    if (n.kids.empty()) out += "()";
    return;
  }
  out += "(";
  for (size_t i = 0; i < n.kids.size(); ++i) {
    // The separator goes before every child but the first, so no blank follows `(` or precedes
    // `)`. The expected strings are compared exactly and depend on this.
    if (i) out += " ";
    outline_into(n.kids[i], out);
  }
  out += ")";
}

std::string outline(const Node& n) {
  std::string s;
  outline_into(n, s);
  return s;
}

// Keeps the map and the tokens beside the result, because callers resolve error spans through the
// map and compare the printed tree with the tokens. The optional lets the struct exist before
// there is a result; parse_text fills it on every path, which is why callers dereference it
// without a check.
struct ParseRun {
  SourceMap map;
  TokenStream ts;
  std::optional<Result<Node>> result;
};

// Lexes `src` and runs `f` over the tokens through parse_all, which also rejects whatever `f`
// leaves unread: `fn f() {} fn g() {}` read by parse_item_fn gives "unexpected token" at the
// second `fn`.
template <typename F>
ParseRun parse_text(const std::string& src, F f) {
  ParseRun run;
  auto lexed = lex(src, &run.map);
  // An ASSERT would return without a value, which a function returning ParseRun does not allow.
  // After a lexing failure the test is already marked as failed, and `f` then runs over an empty
  // stream.
  EXPECT_TRUE(lexed.ok()) << src;
  if (lexed) run.ts = *lexed;
  // Parsing reads `run.ts`, the same tokens that the round trip later uses as its reference.
  run.result.emplace(parse_all(run.ts, f));
  return run;
}

// Printing gives back the input tokens with their spans and spacing.
void expect_round_trip(const Node& n, const TokenStream& in, const std::string& src) {
  TokenStream out = n.to_tokens();
  ASSERT_TRUE(out.same_as(in)) << src;
  // The loop below indexes both streams up to the size of `in`, so a difference in size has to
  // stop here. An ASSERT leaves only this helper; the calling test carries on with its next case.
  ASSERT_EQ(out.size(), in.size()) << src;
  for (size_t i = 0; i < in.size(); ++i) {
    // Spans and spacing get checks of their own, so the round trip does not depend on how much
    // same_as compares. A span mismatch means that the tree replaced a token's source position,
    // which would move later error messages.
    EXPECT_EQ(out[i].span, in[i].span) << src << " token " << i;
    EXPECT_EQ(out[i].spacing, in[i].spacing) << src << " token " << i;
  }
}

// Also used by the fragment tests, where `outline` may hold an "error: ..." string instead of a
// tree.
struct ShapeCase {
  const char* src;
  const char* outline;
};

// Takes each source through lexing, parse_item, the outline and the round trip. A source that does
// not parse ends the whole table, since there is no tree to look at, while a wrong outline is
// reported and the remaining cases still run.
void check_shapes(const std::vector<ShapeCase>& cases) {
  for (const ShapeCase& c : cases) {
    ParseRun run = parse_text(c.src, [](ParseStream& in) { return parse_item(in); });
    // A reference into `run`, which therefore has to stay alive until the round trip is done.
    Result<Node>& r = *run.result;
    ASSERT_TRUE(r.ok()) << c.src << ": " << r.error().message();
    EXPECT_EQ(outline(*r), c.outline) << c.src;
    expect_round_trip(*r, run.ts, c.src);
  }
}

// The ending decides the kind: with a body a function is an ItemFn, but `fn f(a: i32, ...,);` ends
// in `;` and becomes an ImplItemFn even at the top level. The commas differ too. One after an
// ordinary parameter is a child of Signature, while one after `...` belongs to the Variadic, hence
// `Variadic(. . . ,)`.
TEST(ItemParse, Functions) {
  check_shapes({
      {"fn f() {}", "ItemFn(Visibility() Signature(fn f Generics() ( ) ReturnType() WhereClause()) Block)"},
      {"pub(crate) const async unsafe extern \"C\" fn f<T>(x: T) -> T where T: Copy { x }",
       "ItemFn(Visibility Signature(const async unsafe Abi(extern \"C\") fn f Generics ( FnArgTyped(PatIdent : "
       "TypePath) ) ReturnType(- > TypePath) WhereClause) Block)"},
      {"extern fn f() {}", "ItemFn(Visibility() Signature(Abi(extern) fn f Generics() ( ) ReturnType() WhereClause()) Block)"},
      {"#[inline] #[must_use] fn r#match() {}",
       "ItemFn(Attribute Attribute Visibility() Signature(fn r#match Generics() ( ) ReturnType() WhereClause()) Block)"},
      // Receivers in every form, each possibly with attributes.
      {"fn f(self, mut self, &self, &mut self, &'a self, &'a mut self, self: Box<Self>, mut self: Rc<Self>, "
       "#[a] &self) {}",
       "ItemFn(Visibility() Signature(fn f Generics() ( Receiver(self) , Receiver(mut self) , Receiver(& self) , "
       "Receiver(& mut self) , Receiver(& Lifetime self) , Receiver(& Lifetime mut self) , Receiver(self : "
       "TypePath) , Receiver(mut self : TypePath) , Receiver(Attribute & self) ) ReturnType() WhereClause()) Block)"},
      // Patterns with attributes; a trailing comma; `self::` is a path, not a receiver.
      {"fn f(#[cfg(x)] (a, b): (u8, u8), &c: &u8, self::X: u8,) {}",
       "ItemFn(Visibility() Signature(fn f Generics() ( FnArgTyped(Attribute PatTuple : TypeTuple) , "
       "FnArgTyped(PatReference : TypeReference) , FnArgTyped(PatPath : TypePath) , ) ReturnType() WhereClause()) "
       "Block)"},
      // Variadics, with and without a pattern, with their own comma.
      {"unsafe extern \"C\" fn f(a: i32, mut args: ...) {}",
       "ItemFn(Visibility() Signature(unsafe Abi(extern \"C\") fn f Generics() ( FnArgTyped(PatIdent : TypePath) , "
       "Variadic(PatIdent : . . .) ) ReturnType() WhereClause()) Block)"},
      {"fn f(a: i32, ...,);",
       "ImplItemFn(Visibility() Signature(fn f Generics() ( FnArgTyped(PatIdent : TypePath) , Variadic(. . . ,) ) "
       "ReturnType() WhereClause()) ;)"},
  });
}

// Children follow the source order, so the where clause stands after the fields of a tuple struct
// but before the braces of `struct S<'a>`. Separating commas are children of the enclosing item,
// not of the Field or Variant, and a trailing one shows as `, }`. A discriminant such as `= 3` is
// inside its Variant.
TEST(ItemParse, TypeDefinitions) {
  check_shapes({
      {"struct Unit;", "ItemStruct(Visibility() struct Unit Generics() ;)"},
      {"struct W<T> where T: Copy;", "ItemStruct(Visibility() struct W Generics WhereClause ;)"},
      {"pub struct T<T>(pub T, u8) where T: Copy;",
       "ItemStruct(Visibility struct T Generics ( Field(Visibility TypePath) , Field(Visibility() TypePath) ) "
       "WhereClause ;)"},
      {"struct S<'a> where Self: 'a { #[a] pub x: &'a u8, y: u8, }",
       "ItemStruct(Visibility() struct S Generics WhereClause { Field(Attribute Visibility x : TypeReference) , "
       "Field(Visibility() y : TypePath) , })"},
      {"enum E { A, B(u8), C { x: u8 } = 3, #[a] D = 1 << 2 }",
       "ItemEnum(Visibility() enum E Generics() { Variant(Visibility() A) , Variant(Visibility() B ( "
       "Field(Visibility() TypePath) )) , Variant(Visibility() C { Field(Visibility() x : TypePath) } = ExprLit) , "
       "Variant(Attribute Visibility() D = ExprBinary) })"},
      {"enum Never {}", "ItemEnum(Visibility() enum Never Generics() { })"},
      {"union U<T: Copy> { a: T, b: u8 }",
       "ItemUnion(Visibility() union U Generics { Field(Visibility() a : TypePath) , Field(Visibility() b : "
       "TypePath) })"},
      {"type A<T> = Vec<T>;", "ItemType(Visibility() type A Generics = TypePath ;)"},
  });
}

// What follows decides how the start of an impl is read. In `impl !Send for X` the `!` is a leaf
// before the trait's Path, whereas `impl ! {}` has the type TypeNever. A name before `for` is a
// Path, and the same name without `for` is the self type, a TypePath. In `impl <Vec<u8> as Tr>::A
// {}` the `<` opens a qualified path, so Generics stays empty.
TEST(ItemParse, ImplsAndTraits) {
  check_shapes({
      {"impl<T> S<T> { #![a] pub fn new() -> Self { S } const C: u8 = 1; type T = u8; m!(); }",
       "ItemImpl(Visibility() impl Generics TypePath { Attribute ImplItemFn(Visibility Signature(fn new Generics() "
       "( ) ReturnType(- > TypePath) WhereClause()) Block) ItemConst(Visibility() const C : TypePath = ExprLit ;) "
       "ItemType(Visibility() type T Generics() = TypePath ;) ItemMacro(Path ! ( Verbatim() ) ;) })"},
      {"unsafe impl<T: Send> Send for Box<T> where T: Sync {}",
       "ItemImpl(Visibility() unsafe impl Generics Path for TypePath WhereClause { })"},
      {"impl !Send for X {}", "ItemImpl(Visibility() impl Generics() ! Path for TypePath { })"},
      {"impl dyn Any + Send {}", "ItemImpl(Visibility() impl Generics() TypeTraitObject { })"},
      // `!` before `{` is the never type; const impls and traits.
      {"impl ! {}", "ItemImpl(Visibility() impl Generics() TypeNever { })"},
      {"const impl<T> V<T> {}", "ItemImpl(Visibility() const impl Generics TypePath { })"},
      {"impl<T> const Tr for T {}", "ItemImpl(Visibility() impl Generics const Path for TypePath { })"},
      {"pub const unsafe trait A {}", "ItemTrait(Visibility const unsafe trait A Generics() { })"},
      {"impl <Vec<u8> as Tr>::A {}", "ItemImpl(Visibility() impl Generics() TypePath { })"},
      {"default impl<T> Tr for T { default fn f() {} }",
       "ItemImpl(Visibility() default impl Generics Path for TypePath { ImplItemFn(Visibility() default "
       "Signature(fn f Generics() ( ) ReturnType() WhereClause()) Block) })"},
      {"pub unsafe trait Tr<T>: Sized + Clone where T: Copy { const N: usize; type A<'a>: Iterator where Self: 'a; "
       "fn f(&self) -> u8; fn g() {} }",
       "ItemTrait(Visibility unsafe trait Tr Generics : Bounds WhereClause { ItemConst(Visibility() const N : "
       "TypePath ;) ItemType(Visibility() type A Generics : Bounds WhereClause ;) ImplItemFn(Visibility() "
       "Signature(fn f Generics() ( Receiver(& self) ) ReturnType(- > TypePath) WhereClause()) ;) ImplItemFn(Visibility() "
       "Signature(fn g Generics() ( ) ReturnType() WhereClause()) Block) })"},
      {"auto trait Send {}", "ItemTrait(Visibility() auto trait Send Generics() { })"},
      // Anonymous parameters (edition 2015): a type without a pattern.
      {"trait T { fn f(&self, u8, #[a] &'a [T], A::B, x: u8) {} }",
       "ItemTrait(Visibility() trait T Generics() { ImplItemFn(Visibility() Signature(fn f Generics() ( "
       "Receiver(& self) , FnArgTyped(TypePath) , FnArgTyped(Attribute TypeReference) , FnArgTyped(TypePath) , "
       "FnArgTyped(PatIdent : TypePath) ) ReturnType() WhereClause()) Block) })"},
      {"trait A = B + C;", "ItemTraitAlias(Visibility() trait A Generics() = Bounds ;)"},
  });
}

// The closing `;` is part of the item where the source has one: `macro_rules! m ( ... );` keeps it
// and the braced form has none. In an extern block `safe` and `unsafe` go into the Signature of a
// function but are direct children of an ItemStatic. Multi-character operators appear as single
// characters, so a leading `::` in a use tree reads `: :`.
TEST(ItemParse, OtherItems) {
  check_shapes({
      {"const _: () = ();", "ItemConst(Visibility() const _ : TypeTuple = ExprTuple ;)"},
      {"pub static mut X: u8 = 0;", "ItemStatic(Visibility static mut X : TypePath = ExprLit ;)"},
      {"use ::a::{self as b, c::*, d::{e, f as _}, *};",
       "ItemUse(Visibility() use UseTree(: : a : : { UseTree(self as b) , UseTree(c : : *) , UseTree(d : : { "
       "UseTree(e) , UseTree(f as _) }) , UseTree(*) }) ;)"},
      {"pub(crate) use super::x;", "ItemUse(Visibility use UseTree(super : : x) ;)"},
      {"mod m;", "ItemMod(Visibility() mod m ;)"},
      {"mod m { #![a] fn f() {} struct S; }",
       "ItemMod(Visibility() mod m { Attribute ItemFn(Visibility() Signature(fn f Generics() ( ) ReturnType() "
       "WhereClause()) Block) ItemStruct(Visibility() struct S Generics() ;) })"},
      {"extern crate std as s;", "ItemExternCrate(Visibility() extern crate std as s ;)"},
      {"extern crate self as _;", "ItemExternCrate(Visibility() extern crate self as _ ;)"},
      {"unsafe extern \"C\" { pub safe fn f(x: i32, ...) -> i32; unsafe static X: u8; safe static mut Y: u8; "
       "type T; }",
       "ItemForeignMod(Visibility() unsafe extern \"C\" { ImplItemFn(Visibility Signature(safe fn f Generics() ( "
       "FnArgTyped(PatIdent : TypePath) , Variadic(. . .) ) ReturnType(- > TypePath) WhereClause()) ;) ItemStatic(Visibility() "
       "unsafe static X : TypePath ;) ItemStatic(Visibility() safe static mut Y : TypePath ;) "
       "ItemType(Visibility() type T Generics() ;) })"},
      {"extern {}", "ItemForeignMod(Visibility() extern { })"},
      {"macro_rules! m { () => {} }", "ItemMacro(Path ! m { Verbatim })"},
      {"macro_rules! m ( () => {} );", "ItemMacro(Path ! m ( Verbatim ) ;)"},
      {"std::thread_local! { static X: u8 = 0; }", "ItemMacro(Path ! { Verbatim })"},
      {"pub macro m($x:expr) { $x }", "ItemMacro2(Visibility macro m ( Verbatim ) { Verbatim })"},
  });
}

// Lines and columns count from 1. An error at the end of the whole input is expected at 0, 0, but
// the end of a group does have a place: `trait T { fn f() }` is reported at column 18, its closing
// brace.
struct ErrorCase {
  const char* src;
  const char* message;
  uint32_t line;  // 0: the call-site span
  uint32_t col;
};

// The parse function is a parameter because the same text can be right for one entry point and
// wrong for another: `struct S;` is an error for parse_item_fn and a valid item for parse_item.
template <typename F>
void check_errors(const std::vector<ErrorCase>& cases, F f) {
  for (const ErrorCase& c : cases) {
    ParseRun run = parse_text(c.src, f);
    Result<Node>& r = *run.result;
    // Has to be an ASSERT, since the lines below read the error, and a successful result has none.
    ASSERT_FALSE(r.ok()) << c.src;
    EXPECT_EQ(r.error().message(), c.message) << c.src;
    // The span is resolved in the map that was filled while lexing this very case; each case has
    // its own.
    SourceMap::LineCol lc = run.map.get(r.error().span());
    EXPECT_EQ(lc.line, c.line) << c.src;
    EXPECT_EQ(lc.col, c.col) << c.src;
  }
}

// The position is that of the first token that cannot continue a function, after attributes,
// visibility and qualifiers have been read. In `#[a] const X: u8 = 1;` the `const` could still
// begin a `const fn`, so the error is at `X`, column 12, and not at `const`, column 6.
TEST(ItemFnParse, Errors) {
  check_errors(
      {
          {"struct S;", "expected `fn`", 1, 1},
          {"pub struct S;", "expected `fn`", 1, 5},
          {"#[a] const X: u8 = 1;", "expected `fn`", 1, 12},
          {"", "unexpected end of input, expected `fn`", 0, 0},
          {"fn () {}", "expected identifier", 1, 4},
          {"fn match() {}", "expected identifier, found keyword `match`", 1, 4},
          {"fn", "unexpected end of input, expected identifier", 0, 0},
          {"fn f {}", "expected parentheses", 1, 6},
          {"fn f<T>", "unexpected end of input, expected parentheses", 0, 0},
          {"fn f();", "expected curly braces", 1, 7},
          {"fn f()", "unexpected end of input, expected curly braces", 0, 0},
          {"fn f() -> u8", "unexpected end of input, expected curly braces", 0, 0},
          {"fn f() {} fn g() {}", "unexpected token", 1, 11},
          {"fn f() {} {}", "unexpected token", 1, 11},
          {"fn f(a: u8 b: u8) {}", "expected `,`", 1, 12},
          {"fn f(a: u8, ..., b: u8) {}", "unexpected token, expected `)`", 1, 18},
      },
      [](ParseStream& in) { return parse_item_fn(in); });
}

// Some errors point back to where the wrong part began rather than to where it was noticed. `impl
// &u8 for X {}` turns out to be wrong only at `for`, yet is reported at the type, column 6, and
// `unsafe mod m {}` is reported at `unsafe`, column 1.
TEST(ItemParse, Errors) {
  check_errors(
      {
          {"x y", "expected `!`", 1, 3},
          {"x", "unexpected end of input, expected `!`", 0, 0},
          {"pub 3", "expected an item", 1, 5},
          {"pub m!();", "macro invocations cannot have a visibility", 1, 5},
          {"struct S<T> = 1;", "expected one of: `where`, `{`, `(`, `;`", 1, 13},
          {"struct S { x u8 }", "expected `:`", 1, 14},
          {"struct S { x: u8 y: u8 }", "expected `,`", 1, 18},
          {"enum E { A B }", "expected `,`", 1, 12},
          {"impl !X {}", "expected `for`", 1, 9},
          {"impl &u8 for X {}", "expected a trait path before `for`", 1, 6},
          {"use a::;", "expected one of: identifier, `*`, `{`", 1, 8},
          {"use a", "unexpected end of input, expected `;`", 0, 0},
          {"mod m", "unexpected end of input, expected `;` or curly braces", 0, 0},
          {"m! x", "expected one of: `(`, `[`, `{`", 1, 4},
          {"m!()", "unexpected end of input, expected `;`", 0, 0},
          {"impl X { struct S; }", "expected an associated item", 1, 10},
          {"unsafe mod m {}", "expected an item", 1, 1},
          {"trait T { fn f() }", "unexpected end of input, expected curly braces or `;`", 1, 18},
      },
      [](ParseStream& in) { return parse_item(in); });
}

// Long sequences of an item are read in loops: 100,000 parameters, fields,
// variants, associated items or module items parse and print back.
TEST(ItemParse, LongSequences) {
  // A source is `head`, then `link` 100,000 times, then `tail`. Each link carries its own
  // separator, so the comma lists end in a trailing comma, as in `fn f(a: u8, a: u8, ) {}`. The
  // names repeat, so these cases also need a parser that does not reject duplicates.
  struct Seq {
    const char* name;
    std::string head, link, tail;
  };
  const Seq seqs[] = {
      {"parameters", "fn f(", "a: u8, ", ") {}"},
      {"struct fields", "struct S { ", "a: u8, ", "}"},
      {"tuple fields", "struct S(", "u8, ", ");"},
      {"enum variants", "enum E { ", "A = 1, ", "}"},
      {"associated items", "impl S { ", "fn f() {} ", "}"},
      {"module items", "mod m { ", "struct S; ", "}"},
      {"use lists", "use a::{", "b, ", "};"},
      {"generic parameters", "fn f<", "T: A, ", ">() {}"},
      {"where predicates", "fn f() where ", "T: A, ", " {}"},
  };
  for (const Seq& q : seqs) {
    std::string src = q.head;
    for (int i = 0; i < 100000; ++i) src += q.link;
    src += q.tail;
    // Runs on the test's ordinary stack, unlike the nesting tests below. A parser that used one
    // stack frame per element could exhaust it here.
    ParseRun run = parse_text(src, [](ParseStream& in) { return parse_item(in); });
    Result<Node>& r = *run.result;
    ASSERT_TRUE(r.ok()) << q.name << ": " << r.error().message();
    // The label is the short name, because printing the source on a failure would fill the output
    // with hundreds of thousands of characters.
    expect_round_trip(*r, run.ts, q.name);
  }
}

// Input nested beyond the parser's limit has to come back as an ordinary error with a fixed
// message, not as a crash. The body is a lambda, so a failed ASSERT leaves the lambda and thereby
// skips the remaining nests.
TEST(ItemParse, DeepNestingFailsCleanly) {
  testing_support::on_big_stack([&] {
    struct Nest {
      const char* head;
      const char* open;
      const char* close;
      const char* tail;
    };
    // In each row `close` has as many braces as `open`, so the lexer accepts the text and the
    // failure comes from the parser. One repetition adds one to four levels: the last row nests a
    // trait, a function, an enum and a block, which makes 20,000 braces for 5,000 repetitions.
    const Nest nests[] = {
        {"", "mod m {", "}", ""},
        {"use ", "a::{", "}", ";"},
        {"", "fn f() { impl X { fn g() {", "} } }", ""},
        {"", "trait T { fn f() { struct S; enum E { A = {", "} } } }", ""},
    };
    for (const Nest& n : nests) {
      std::string src = n.head;
      for (int i = 0; i < 5000; ++i) src += n.open;
      for (int i = 0; i < 5000; ++i) src += n.close;
      src += n.tail;
      ParseRun run = parse_text(src, [](ParseStream& in) { return parse_item(in); });
      Result<Node>& r = *run.result;
      ASSERT_FALSE(r.ok()) << n.open;
      EXPECT_EQ(r.error().message(), "nesting too deep to parse") << n.open;
    }
  });
}

// Words that can begin both an item and an expression are settled by what follows: `const X` is an
// item, while `const {` and `const ||` are not. Attributes are looked past, and a visibility is
// enough by itself, so `pub x` counts. False does not mean that parse_item would fail: `m!()`
// gives false although parse_item reads macro invocations, so a caller has to deal with those
// separately.
TEST(ItemParse, PeekItemStart) {
  struct Case {
    const char* src;
    bool item;
  };
  const Case cases[] = {
      {"fn f() {}", true},
      {"pub x", true},
      {"#[a] #[b] struct S;", true},
      {"#[a] x", false},
      {"const fn f() {}", true},
      {"const X: u8 = 1;", true},
      {"const _: () = ();", true},
      {"const { 1 }", false},
      {"const || 1", false},
      {"unsafe fn f() {}", true},
      {"unsafe impl X for Y {}", true},
      {"unsafe { x }", false},
      {"async fn f() {}", true},
      {"async unsafe fn f() {}", true},
      {"async { x }", false},
      {"async move { x }", false},
      {"async || x", false},
      {"union U { a: u8 }", true},
      {"union.x", false},
      {"union = 3", false},
      {"auto trait A {}", true},
      {"auto = 1", false},
      {"macro_rules! m {}", true},
      {"macro_rules = 1", false},
      {"static X: u8 = 0;", true},
      {"static mut X: u8 = 0;", true},
      {"static || 1", false},
      {"safe fn f();", true},
      {"safe = 1", false},
      {"default fn f() {}", true},
      {"default.x", false},
      {"extern crate a;", true},
      {"impl X {}", true},
      {"use a::b;", true},
      {"x + 1", false},
      {"m!()", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SourceMap map;
    auto lexed = lex(c.src, &map);
    ASSERT_TRUE(lexed.ok()) << c.src;
    ParseStream in(*lexed);
    EXPECT_EQ(peek_item_start(in), c.item) << c.src;
    // The test consumes nothing.
    EXPECT_EQ(in.pos(), 0u) << c.src;
  }
}

// Lexes `src` with the identifiers `__o` and `__c` turned into the
// delimiters of an invisible group, as a declarative macro's fragments arrive.
TokenStream with_invisible_groups(const std::string& src, SourceMap& map) {
  auto lexed = lex(src, &map);
  EXPECT_TRUE(lexed.ok()) << src;
  TokenStream out;
  // The EXPECT above does not stop the function, so the result must not be dereferenced after a
  // failed lex. The caller then gets an empty stream.
  if (!lexed) return out;
  for (const Token& t : lexed->tokens()) {
    // The markers are recognised only as whole identifiers, so a source has to set them apart from
    // neighbouring words; `__ofn` would be one ordinary name.
    if (t.is_ident("__o") || t.is_ident("__c")) {
      Token d;
      d.kind = t.is_ident("__o") ? TokenKind::Open : TokenKind::Close;
      d.delim = Delimiter::None;
      // Each delimiter takes the span of its own marker as group span too. This differs from
      // groups made by the lexer, where the closing delimiter carries the span of the opening one.
      d.span = d.group_span = t.span;
      out.append_token(d);
    } else {
      out.append_token(t);
    }
  }
  return out;
}

// Follows the steps of check_shapes, but with tokens from with_invisible_groups, since source text
// has no spelling for these delimiters. A group shows up in different nodes: around an item it
// becomes an ItemGroup, around a type a TypeGroup, and around a visibility it stays inside the
// Visibility. The part after the table checks that parse_item_fn and peek_item_start also accept
// an empty visibility group.
TEST(ItemParse, InvisibleGroups) {
  struct Case {
    const char* src;
    const char* outline;
  };
  // An empty `$vis` is an inherited visibility that keeps its delimiters.
  const Case cases[] = {
      {"__o __c fn f() {}", "ItemFn(Visibility Signature(fn f Generics() ( ) ReturnType() WhereClause()) Block)"},
      {"__o pub __c struct S;", "ItemStruct(Visibility struct S Generics() ;)"},
      // `$i:item` fragments: the item inside an ItemGroup.
      {"mod m { __o #[a] fn f() {} __c __o pub(crate) __c struct S; }",
       "ItemMod(Visibility() mod m { ItemGroup(\xe2\x9f\xa6 ItemFn(Attribute Visibility() Signature(fn f Generics() "
       "( ) ReturnType() WhereClause()) Block) \xe2\x9f\xa7) ItemStruct(Visibility struct S Generics() ;) })"},
      {"impl X { __o fn f() {} __c }",
       "ItemImpl(Visibility() impl Generics() TypePath { ItemGroup(\xe2\x9f\xa6 ImplItemFn(Visibility() Signature(fn f "
       "Generics() ( ) ReturnType() WhereClause()) Block) \xe2\x9f\xa7) })"},
      {"fn f(x: __o Vec<u8> __c) {}",
       "ItemFn(Visibility() Signature(fn f Generics() ( FnArgTyped(PatIdent : TypeGroup) ) ReturnType() WhereClause()) Block)"},
  };
  for (const Case& c : cases) {
    SourceMap map;
    TokenStream ts = with_invisible_groups(c.src, map);
    auto r = parse_all(ts, [](ParseStream& in) { return parse_item(in); });
    ASSERT_TRUE(r.ok()) << c.src << ": " << r.error().message();
    EXPECT_EQ(outline(*r), c.outline) << c.src;
    expect_round_trip(*r, ts, c.src);
  }
  SourceMap map;
  TokenStream ts = with_invisible_groups("__o __c fn g() {}", map);
  // Attributes would come before the visibility. This source has none, so the first child of the
  // result is the Visibility node.
  auto f = parse_all(ts, [](ParseStream& in) { return parse_item_fn(in); });
  ASSERT_TRUE(f.ok());
  // The inherited visibility holds just the two delimiters.
  EXPECT_EQ(f->kids[0].kids.size(), 2u);
  // A new stream over the same tokens. The group at the front is empty, and lookahead still has to
  // report the function behind it as an item.
  ParseStream in(ts);
  EXPECT_TRUE(peek_item_start(in));
}

// The outline of `parse_item` over `src` (`⟦ ⟧` mark invisible groups), after
// checking the round trip; or "error: <message> @line:col".
std::string fragment_outcome(const std::string& src) {
  SourceMap map;
  auto lexed = cases::lex_case(src, map);
  // Failures are returned as text, so that one table can mix accepted sources and errors.
  if (!lexed) return "lex error: " + lexed.error().message();
  auto r = parse_all(*lexed, [](ParseStream& in) { return parse_item(in); });
  if (!r) {
    // A marker takes three columns in these positions. In `impl S { ⟦struct X;⟧ }` the `⟦` is at
    // column 10 and `struct` is reported at column 13.
    SourceMap::LineCol lc = map.get(r.error().span());
    return "error: " + r.error().message() + " @" + std::to_string(lc.line) + ":" + std::to_string(lc.col);
  }
  // A mismatch is recorded as a test failure, but the outline is returned all the same, so the
  // caller's comparison also runs.
  expect_round_trip(*r, *lexed, src);
  return outline(*r);
}

// The outlines fix which node holds the delimiters. An item fragment gets an ItemGroup, one per
// level when nested, and attributes in front of it go into that group. A trait fragment stays a
// Path, while a type fragment becomes a TypeGroup. For an ABI the depth matters: a single group is
// a NoneGroup, but a doubled one leaves its delimiters as plain children of Abi.
TEST(ItemParse, ItemFragmentsWhereItemsStand) {
  const ShapeCase cases[] = {
      {"trait T { ⟦fn f() {}⟧ }",
       "ItemTrait(Visibility() trait T Generics() { ItemGroup(⟦ ImplItemFn(Visibility() Signature(fn f Generics() ( ) "
       "ReturnType() WhereClause()) Block) ⟧) })"},
      {"extern \"C\" { ⟦fn f();⟧ ⟦static X: u8;⟧ }",
       "ItemForeignMod(Visibility() extern \"C\" { ItemGroup(⟦ ImplItemFn(Visibility() Signature(fn f Generics() ( ) "
       "ReturnType() WhereClause()) ;) ⟧) ItemGroup(⟦ ItemStatic(Visibility() static X : TypePath ;) ⟧) })"},
      // Outer attributes written before the fragment belong to the group.
      {"mod q { #[a] #[b] ⟦fn f() {}⟧ }",
       "ItemMod(Visibility() mod q { ItemGroup(Attribute Attribute ⟦ ItemFn(Visibility() Signature(fn f Generics() ( ) "
       "ReturnType() WhereClause()) Block) ⟧) })"},
      {"impl S { #[a] ⟦pub const C: u8 = 1;⟧ }",
       "ItemImpl(Visibility() impl Generics() TypePath { ItemGroup(Attribute ⟦ ItemConst(Visibility const C : TypePath = "
       "ExprLit ;) ⟧) })"},
      // A fragment passed on through a second macro; a macro invocation as the item.
      {"mod q { ⟦⟦m!();⟧⟧ }", "ItemMod(Visibility() mod q { ItemGroup(⟦ ItemGroup(⟦ ItemMacro(Path ! ( Verbatim() ) ;) ⟧) ⟧) })"},
      // `$p!(...)`: a path fragment naming the macro is not an item fragment.
      {"mod q { ⟦a::m⟧![]; #[a] ⟦m⟧! {} }",
       "ItemMod(Visibility() mod q { ItemMacro(Path ! [ Verbatim() ] ;) ItemMacro(Attribute Path ! { Verbatim() }) })"},
      // A trait given as a path (or type) fragment: a Path keeping the delimiters.
      {"impl ⟦Tr⟧ for ⟦S⟧ {}", "ItemImpl(Visibility() impl Generics() Path for TypeGroup { })"},
      {"impl !⟦⟦a::Tr<u8>⟧⟧ for S {}", "ItemImpl(Visibility() impl Generics() ! Path for TypePath { })"},
      // A lifetime fragment opens the generics; a type fragment after `<` is a qualified path.
      {"impl<⟦'a⟧, T> X<T> {}", "ItemImpl(Visibility() impl Generics TypePath { })"},
      {"impl<⟦'a⟧> Drop for S {}", "ItemImpl(Visibility() impl Generics Path for TypePath { })"},
      {"impl <⟦Vec<u8>⟧ as Tr>::A {}", "ItemImpl(Visibility() impl Generics() TypePath { })"},
      // Receivers with a lifetime fragment.
      {"trait T { fn f(&⟦'a⟧ self); fn g(&⟦⟦'a⟧⟧ mut self); }",
       "ItemTrait(Visibility() trait T Generics() { ImplItemFn(Visibility() Signature(fn f Generics() ( Receiver(& "
       "Lifetime self) ) ReturnType() WhereClause()) ;) ImplItemFn(Visibility() Signature(fn g Generics() ( Receiver(& "
       "Lifetime mut self) ) ReturnType() WhereClause()) ;) })"},
      // A literal fragment as the ABI of a function (not taken for an extern block).
      {"mod q { extern ⟦\"C\"⟧ fn f() {} unsafe extern ⟦⟦\"C\"⟧⟧ fn g(); }",
       "ItemMod(Visibility() mod q { ItemFn(Visibility() Signature(Abi(extern NoneGroup(⟦ \"C\" ⟧)) fn f Generics() ( ) "
       "ReturnType() WhereClause()) Block) ImplItemFn(Visibility() Signature(unsafe Abi(extern ⟦ ⟦ \"C\" ⟧ ⟧) fn g "
       "Generics() ( ) ReturnType() WhereClause()) ;) })"},
      // Errors inside a fragment are those of the item it holds.
      {"impl S { ⟦struct X;⟧ }", "error: expected an associated item @1:13"},
      {"impl ⟦&u8⟧ for S {}", "error: expected a trait path before `for` @1:6"},
      // The end of a fragment is spanned at its group (both delimiters share the span).
      {"mod q { ⟦fn f()⟧ }", "error: unexpected end of input, expected curly braces or `;` @1:9"},
  };
  for (const ShapeCase& c : cases) EXPECT_EQ(fragment_outcome(c.src), c.outline) << c.src;

  // The trait path holds the group's delimiters around its segments.
  SourceMap map;
  // Path is not an expanded kind, so the outlines above cannot show what it contains. This check
  // uses debug_tree to see the delimiters and the segments between them.
  auto lexed = cases::lex_case("impl ⟦a::Tr⟧ for S {}", map);
  ASSERT_TRUE(lexed.ok());
  auto r = parse_all(*lexed, [](ParseStream& in) { return parse_item(in); });
  ASSERT_TRUE(r.ok()) << r.error().message();
  const Node* path = r->find(NodeKind::Path);
  ASSERT_TRUE(path);
  EXPECT_EQ(debug_tree(*path), "Path(⟦ PathSegment(a) : : PathSegment(Tr) ⟧)");
}

TEST(ItemParse, DeeplyNestedFragmentsFailCleanly) {
  testing_support::on_big_stack([&] {
    std::string open, close;
    for (int i = 0; i < 5000; ++i) open += "⟦", close += "⟧";
    // Searching with rfind from position 0 can match only at the very start, so a result of 0
    // means that the outcome begins with the message; the position printed after it is left open.
    // A failure shows just the first 12 bytes of a source that is over 30,000 bytes long.
    for (const std::string& src : {"mod m { " + open + "fn f() {}" + close + " }", "impl " + open + "Tr" + close + " for S {}"})
      EXPECT_EQ(fragment_outcome(src).rfind("error: nesting too deep to parse", 0), 0u) << src.substr(0, 12);
  });
}

// peek_item_start decides on a fragment's own tokens, never on its first
// token together with the trees after the group.
TEST(ItemParse, PeekItemStartInsideFragments) {
  struct Case {
    const char* src;
    bool item;
  };
  // In `⟦unsafe { x }⟧ ;` the token after `unsafe` is `{`, but the tree after the group is `;`.
  // Mixing the two levels would hide the block that makes this an expression. A group may also
  // hold just the start of an item, as in `⟦pub(crate)⟧ fn f() {}`.
  const Case cases[] = {
      {"⟦unsafe { x }⟧ ;", false}, {"⟦unsafe fn f() {}⟧", true},  {"⟦const { 1 }⟧ ;", false},
      {"⟦static || 1⟧ ;", false},  {"#[a] ⟦static X: u8 = 0;⟧", true}, {"⟦async { x }⟧ ;", false},
      {"⟦⟦fn f() {}⟧⟧", true},     {"⟦pub(crate)⟧ fn f() {}", true},    {"⟦x⟧ + 1", false},
  };
  for (const Case& c : cases) {
    SourceMap map;
    auto lexed = cases::lex_case(c.src, map);
    ASSERT_TRUE(lexed.ok()) << c.src;
    ParseStream in(*lexed);
    EXPECT_EQ(peek_item_start(in), c.item) << c.src;
    EXPECT_EQ(in.pos(), 0u) << c.src;
  }
}

TEST(SignatureParts, FindsEveryPart) {
  // One signature with every optional part present. Its `fn` is at column 31, `f` at 34 and `<T>`
  // at 35 to 37, which puts the opening parenthesis at 38.
  const std::string src = "const async unsafe extern \"C\" fn f<T>(&self, x: T, ...) -> T where T: Copy";
  ParseRun run = parse_text(src, [](ParseStream& in) { return parse_signature(in); });
  Result<Node>& r = *run.result;
  ASSERT_TRUE(r.ok()) << r.error().message();
  const Node& sig = *r;
  SignatureParts p = signature_parts(sig);
  // Checked before the accesses below, because a qualifier or ABI that the source lacks is null,
  // as the second signature shows.
  ASSERT_TRUE(p.const_kw && p.async_kw && p.unsafe_kw && p.abi && p.fn_kw && p.name);
  EXPECT_TRUE(p.const_kw->is_ident("const"));
  EXPECT_TRUE(p.async_kw->is_ident("async"));
  EXPECT_TRUE(p.unsafe_kw->is_ident("unsafe"));
  EXPECT_TRUE(p.fn_kw->is_ident("fn"));
  EXPECT_TRUE(p.name->is_ident("f"));
  // These three are present for every signature tested here; whether the source wrote them is seen
  // from their children.
  ASSERT_TRUE(p.generics && p.ret && p.where);
  EXPECT_TRUE(p.generics->is(NodeKind::Generics));
  EXPECT_FALSE(p.generics->kids.empty());
  EXPECT_FALSE(p.ret->kids.empty());
  EXPECT_FALSE(p.where->kids.empty());
  // `params_open` and `params_close` are positions in `sig.kids`, so they mean something only
  // together with the node they were computed from. The bound is checked before they are used as
  // indices.
  ASSERT_LT(p.params_close, sig.kids.size());
  EXPECT_TRUE(sig.kids[p.params_open].is_leaf() && sig.kids[p.params_open].tok.is_open(Delimiter::Parenthesis));
  EXPECT_TRUE(sig.kids[p.params_close].is_leaf() && sig.kids[p.params_close].tok.is_close());
  // The commas between the parameters are children of the signature too, but are not counted here.
  ASSERT_EQ(p.params.size(), 3u);
  EXPECT_TRUE(p.params[0]->is(NodeKind::Receiver));
  EXPECT_TRUE(p.params[1]->is(NodeKind::FnArgTyped));
  EXPECT_TRUE(p.params[2]->is(NodeKind::Variadic));
  // The parentheses keep their spans: `(` is at column 38.
  EXPECT_EQ(run.map.get(sig.kids[p.params_open].tok.span).col, 38u);

  ParseRun plain = parse_text("fn g()", [](ParseStream& in) { return parse_signature(in); });
  ASSERT_TRUE(plain.result->ok());
  // The first `*` opens the optional and the second the Result inside it; both were found to be
  // filled by the ASSERT above.
  SignatureParts q = signature_parts(**plain.result);
  EXPECT_FALSE(q.const_kw || q.async_kw || q.unsafe_kw || q.abi);
  ASSERT_TRUE(q.name && q.generics && q.ret && q.where);
  EXPECT_TRUE(q.name->is_ident("g"));
  EXPECT_TRUE(q.generics->kids.empty() && q.ret->kids.empty() && q.where->kids.empty());
  EXPECT_TRUE(q.params.empty());
  // With no parameters the closing parenthesis is the very next child.
  EXPECT_EQ(q.params_close, q.params_open + 1);
}

}  // namespace
}  // namespace syntax

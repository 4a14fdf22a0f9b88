#include <gtest/gtest.h>

#include <string>

#include "expand_test_util.hpp"
#include "src/maybe_item_fn.hpp"

namespace morvane {
namespace {

using expand_test::async_form;
using expand_test::expand;
using expand_test::Expansion;
using expand_test::norm;
using expand_test::plain;
using expand_test::span_of;
using expand_test::wrapped;

// The async body form around the wrapped body.
std::string async_form(std::string_view span_expr, std::string_view ret_ty, std::string_view body) {
  // The qualified overload expects a body that is already wrapped. This one wraps it with the
  // return type first, so a case has to give only the type and the body.
  return expand_test::async_form(span_expr, wrapped(ret_ty, body));
}

// The refusal begins with `compile_error` itself, while the other errors begin with
// `::core::compile_error`. The test on damaged items tells the two apart by this.
const std::string kConstRefusal =
    "compile_error!(\"the `#[instrument]` attribute may not be used with `const fn`s\");";

// In each rewritten body the `{}` in front of the span code is where the warning block goes when
// there is something to warn about. Inner attributes of a body that parses move ahead of it; in a
// body that does not parse they stay among the tokens.
TEST(ExpandFunction, Rewriting) {
  struct Case {
    const char* args;
    const char* item;
    std::string want;
  };
  // The type handed to `plain` is the one the fake return uses, with `impl` types replaced by `_`
  // at any depth shown here: `Box<dyn Iterator<Item = impl Display>>` becomes `Box<dyn
  // Iterator<Item = _>>`, while the signature keeps the written type. An empty `where` disappears
  // from the output, but an empty `<>` stays.
  const Case cases[] = {
      {"", "fn f(a: u32) -> u8 { a as u8 }",
       "fn f(a: u32) -> u8 { {} " + plain(span_of("f", " a = a,"), "u8", "a as u8") + " }"},
      {"", "async fn f() -> Result<u8, E> { Ok(1) }",
       "async fn f() -> Result<u8, E> { {} " + async_form(span_of("f"), "Result<u8, E>", "Ok(1)") + " }"},
      {"", "fn f() -> impl Iterator<Item = u8> { x }",
       "fn f() -> impl Iterator<Item = u8> { {} " + plain(span_of("f"), "_", "x") + " }"},
      {"", "fn f() -> Box<dyn Iterator<Item = impl Display>> { x }",
       "fn f() -> Box<dyn Iterator<Item = impl Display>> { {} " +
           plain(span_of("f"), "Box<dyn Iterator<Item = _>>", "x") + " }"},
      // The never type may not annotate a `let` on stable Rust.
      {"", "fn f() -> ! { loop {} }", "fn f() -> ! { {} " + plain(span_of("f"), "_", "loop {}") + " }"},
      {"", "fn f() -> fn() -> ! { g }", "fn f() -> fn() -> ! { {} " + plain(span_of("f"), "fn() -> !", "g") + " }"},
      {"", "fn f<T>(x: T) -> T where T: Clone { x }",
       "fn f<T>(x: T) -> T where T: Clone { {} " +
           plain(span_of("f", " x = ::morvane::field::debug(& x),"), "T", "x") + " }"},
      {"", "fn f() where {}", "fn f() { {} " + plain(span_of("f"), "()", "") + " }"},
      {"", "fn f<>() {}", "fn f<>() { {} " + plain(span_of("f"), "()", "") + " }"},
      {"", "#[a] #[b] pub fn f() { #![c] #![d] x; y }",
       "#[a] #[b] pub fn f() { #![c] #![d] {} " + plain(span_of("f"), "()", "x; y") + " }"},
      {"", "fn r#type() {}", "fn r#type() { {} " + plain(span_of("r#type"), "()", "") + " }"},
      {"", "unsafe extern \"C\" fn f(a: u8, ...) {}",
       "unsafe extern \"C\" fn f(a: u8, ...) { {} " + plain(span_of("f", " a = a,"), "()", "") + " }"},
      {"", "fn f(&self) -> Self { *self }",
       "fn f(&self) -> Self { {} " + plain(span_of("f", " self = ::morvane::field::debug(& self),"), "Self", "*self") +
           " }"},
      // Bodies that do not parse are rewritten from their tokens.
      {"", "fn f() { let x = ; }", "fn f() { {} " + plain(span_of("f"), "()", "let x = ;") + " }"},
      {"", "pub const unsafe extern \"C\" fn f() { let x = ; }",
       "pub const unsafe extern \"C\" fn f() { {} " + plain(span_of("f"), "()", "let x = ;") + " }"},
      {"", "#[a] fn f() { #![c] x + }", "#[a] fn f() { {} " + plain(span_of("f"), "()", "#![c] x +") + " }"},
      {"", "fn f() #![c] { x }", "fn f() { #![c] {} " + plain(span_of("f"), "()", "x") + " }"},
      // The `const fn` refusal, warnings or not.
      {"", "const fn f() {}", kConstRefusal},
      {"foo", "pub const fn f(a: u8) -> u8 { a }", kConstRefusal},
      // Items that are not functions with a body, and bad arguments.
      {"", "struct S;", "::core::compile_error!{\"expected `fn`\"}"},
      {"", "fn f() {} x", "::core::compile_error!{\"unexpected token\"}"},
      {"", "fn a() {} fn b() {}", "::core::compile_error!{\"unexpected token\"}"},
      {"", "fn f();", "::core::compile_error!{\"expected curly braces\"}"},
      {"", "fn f()", "::core::compile_error!{\"unexpected end of input, expected curly braces\"}"},
      {"err(Debug, level = \"info\" x)", "fn f() {}",
       "::core::compile_error!{\"unexpected token, expected `)`\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand(c.args, c.item).text(), norm(c.want)) << c.args << " | " << c.item;
}

TEST(ExpandFunction, ErrorSpans) {
  EXPECT_EQ(expand("", "struct S;").spans("compile_error"), (std::vector<std::string>{"1:1"}));
  EXPECT_EQ(expand("", "fn f() {} x").spans("compile_error"), (std::vector<std::string>{"1:11"}));
  EXPECT_EQ(expand("", "fn f() {} (x)").spans("compile_error"), (std::vector<std::string>{"1:11"}));
  EXPECT_EQ(expand("", "fn a() {} fn b() {}").spans("compile_error"), (std::vector<std::string>{"1:11"}));
  EXPECT_EQ(expand("", "fn f();").spans("compile_error"), (std::vector<std::string>{"1:7"}));
  // The input ends before a body, so there is no token to point at and the error falls on the call
  // site.
  EXPECT_EQ(expand("", "fn f()").spans("compile_error"), (std::vector<std::string>{"0:0"}));
  EXPECT_EQ(expand("err(Debug, level = \"info\" x)", "fn f() {}").spans("compile_error"),
            (std::vector<std::string>{"9:27"}));
  Expansion refusal = expand("foo", "const fn f() {}");
  for (const char* tok : {"compile_error", "!", "(", ")", ";"})
    EXPECT_EQ(refusal.spans(tok), (std::vector<std::string>{"0:0"})) << tok;
}

TEST(ExpandFunction, BadArgumentsDropTheItem) {
  // An unknown name such as `foo` only gives a warning, but a bad value for a known argument is an
  // error, and then nothing of the item may come out.
  Expansion e = expand("level = \"nope\"", "fn f() { x }");
  std::string out = e.text();
  // `rfind` with position 0 can match only at the start, so this asks whether the output begins
  // with the error.
  EXPECT_EQ(out.rfind(norm("::core::compile_error!"), 0), 0u) << out;
  EXPECT_EQ(e.spans("fn").size(), 0u) << out;
  EXPECT_EQ(e.spans("x").size(), 0u) << out;
}

TEST(ExpandFunction, WarningBlockFollowsInnerAttributes) {
  // A constant marked deprecated is declared and then used, which makes the Rust compiler print
  // the note as a warning. The `#[warn(deprecated)]` on the block turns the lint on even where the
  // surrounding code allows it.
  const std::string warning =
      "{ #[warn(deprecated)] { #[deprecated(since = \"not actually deprecated\", note = \"found unrecognized input,"
      " expected one of: `name`, string literal, `target`, `parent`, `follows_from`, `level`, `skip`, `skip_all`,"
      " `fields`, `err`, `ret`, `,`\")] const MORVANE_INSTRUMENT_WARNING: () = (); let _ = MORVANE_INSTRUMENT_WARNING;"
      " } }";
  Expansion e = expand("foo", "fn f() { #![c] x }");
  EXPECT_EQ(e.text(), norm("fn f() { #![c] " + warning + " " + plain(span_of("f"), "()", "x") + " }"));
  // The name occurs twice, where it is declared and where it is used, and both point at `foo` in
  // the arguments.
  EXPECT_EQ(e.spans("MORVANE_INSTRUMENT_WARNING"), (std::vector<std::string>{"9:1", "9:1"}));
  // The same block on the lenient road, where `#![c]` stays in the body.
  EXPECT_EQ(expand("foo", "fn f() { #![c] x + }").text(),
            norm("fn f() { " + warning + " " + plain(span_of("f"), "()", "#![c] x +") + " }"));
}

TEST(ExpandFunction, DamagedItemsGiveAFunctionOrAnError) {
  // Each variant drops one token tree of a rich function; whatever remains
  // comes back as compile errors alone, the refusal, or a function shell.
  const std::string src =
      "#[a] pub(crate) async unsafe fn f<'a, T: Clone>(&'a self, (x, y): (u8, T), z: &str) -> Result<u8, E> "
      "where T: Send { #![b] let v = async move { x }; Box::pin(async { 1 }); if x > 1 { return Err(E); } Ok(y) }";
  syntax::TokenStream item = expand_test::lex_or_die(src, nullptr);
  syntax::TokenStream args = expand_test::lex_or_die("err, ret, fields(k = self.x), skip(y)", nullptr);
  const auto& t = item.tokens();
  for (size_t i = 0; i < t.size(); ++i) {
    // A closing delimiter is removed together with its opening one, so it is no case of its own.
    if (t[i].is_close()) continue;
    // `match` is the distance to the partner delimiter. For the leading `#[a]`, the `[` at index 1
    // has distance 2, so `end` is 4 and tokens 1 to 3 are dropped. Removing whole trees leaves no
    // delimiter without its partner.
    size_t end = t[i].is_open() ? i + t[i].match + 1 : i + 1;
    syntax::TokenStream damaged;
    for (size_t k = 0; k < t.size(); ++k)
      if (k < i || k >= end) damaged.append_token(t[k]);
    syntax::TokenStream out = instrument(args, damaged);
    ASSERT_FALSE(out.empty());
    // Each colon is a token of its own, so in `::core::compile_error` the names are at indexes 2
    // and 5.
    bool error = out.size() > 5 && out[2].is_ident("core") && out[5].is_ident("compile_error");
    bool refusal = out[0].is_ident("compile_error");
    // The lenient reader is used because a damaged body may not parse, and such a body is carried
    // over as tokens.
    bool function =
        syntax::parse_all(out, [](syntax::ParseStream& in) { return MaybeItemFn::parse(in); }).ok();
    EXPECT_TRUE(error || refusal || function) << "without token " << i << ": " << syntax::to_string(out);
  }
}

TEST(ExpandFunction, NameInAnInvisibleGroup) {
  // `fn $name() {}` from a declarative macro may hand the name over wrapped.
  syntax::TokenStream item;
  // The stream is built by hand because a group with the `None` delimiter has no spelling in Rust
  // source.
  item.push_ident("fn", syntax::Span::call_site());
  size_t g = item.open_group(syntax::Delimiter::None, syntax::Span::call_site());
  item.push_ident("f", syntax::Span::call_site());
  item.close_group(g);
  item.push_group(syntax::Delimiter::Parenthesis, syntax::Span::call_site(), {});
  item.push_group(syntax::Delimiter::Brace, syntax::Span::call_site(), {});
  std::string out = syntax::to_string(instrument({}, item));
  EXPECT_NE(out.find(norm(span_of("f"))), std::string::npos) << out;
}

TEST(ExpandFunction, Spans) {
  // Columns: f@4 (@5 a@6 ..., u8@17, {@20, a@22.
  Expansion e = expand("", "fn f(a: u32) -> u8 { a as u8 }");
  std::vector<std::string> braces = e.spans("{");
  ASSERT_GE(braces.size(), 3u);
  EXPECT_EQ(braces[0], "1:20");  // the body braces as written
  EXPECT_EQ(e.spans("}").back(), "1:30");
  EXPECT_EQ(e.spans("(").front(), "1:5");
  // In order: the parameter, the field name and the field value, which both point back at the
  // parameter, and the use in the body.
  EXPECT_EQ(e.spans("a"), (std::vector<std::string>{"1:6", "1:6", "1:6", "1:22"}));
  // The fake-return block is at the return type, the type its own.
  EXPECT_EQ(e.spans("__morvane_attr_fake_return"), (std::vector<std::string>{"1:17", "1:17"}));
  EXPECT_EQ(e.spans("unreachable_code"), (std::vector<std::string>{"1:17"}));
  // The written return type, its copy in the fake return, and the cast in the body.
  EXPECT_EQ(e.spans("u8"), (std::vector<std::string>{"1:17", "1:17", "1:27"}));

  // Without a return type: at the name, the unit type at the call site.
  Expansion unit = expand("", "fn f(a: u8) {}");
  EXPECT_EQ(unit.spans("__morvane_attr_fake_return"), (std::vector<std::string>{"1:4", "1:4"}));
  EXPECT_EQ(unit.spans("loop"), (std::vector<std::string>{"1:4"}));

  // An erased `impl` type is `_` where `impl` stood.
  Expansion erased = expand("", "fn f() -> Box<impl Display> { x }");
  // The 15th column is where `impl` starts inside `Box<...>`. The single `impl` left is the one in
  // the signature.
  EXPECT_EQ(erased.spans("_"), (std::vector<std::string>{"1:15"}));
  EXPECT_EQ(erased.spans("impl"), (std::vector<std::string>{"1:15"}));
  // The second `if` belongs to the fake return and sits at the start of the whole return type, not
  // at the erased part.
  EXPECT_EQ(erased.spans("if").at(1), "1:11");

  // The wrapped body and the body form of a whole function: the call site;
  // the fake-return `let` at the name.
  Expansion async = expand("ret", "async fn f() {}");
  // The first `async` is the written keyword; the other two are generated.
  EXPECT_EQ(async.spans("async"), (std::vector<std::string>{"1:1", "0:0", "0:0"}));
  EXPECT_EQ(async.spans("let"), (std::vector<std::string>{"0:0", "0:0", "0:0", "1:10"}));
  // The item has no `x` of its own, so these all come from generated code.
  EXPECT_EQ(async.spans("x"), (std::vector<std::string>{"0:0", "0:0", "0:0"}));
  EXPECT_EQ(async.spans("{").at(1), "0:0");
}

}  // namespace
}  // namespace morvane

#include <gtest/gtest.h>

#include <string>

#include "expand_test_util.hpp"
#include "src/expand/function.hpp"
#include "src/expand/span.hpp"

namespace morvane::expand {
namespace {

using expand_test::Expansion;
using expand_test::lex_or_die;
using expand_test::norm;

// The span-creation expression for the signature `sig` under the argument
// list `args`, with `self_type` (a type, or empty for none).
Expansion span_expr(std::string_view args, std::string_view sig, std::string_view self_type = "") {
  Expansion e;
  auto parsed_sig = expand_test::parse_sig(sig, &e.map);
  auto parsed_args = expand_test::parse_args(args, &e.map);
  // The parse helpers have already recorded the failure; leaving here keeps the empty optionals
  // from being dereferenced.
  if (!parsed_sig || !parsed_args) return e;
  std::optional<syntax::Node> self_ty;
  if (!self_type.empty()) {
    syntax::TokenStream ts = lex_or_die(self_type, nullptr);
    self_ty = *syntax::parse_all(ts, [](syntax::ParseStream& in) { return syntax::parse_type(in); });
  }
  attr::InstrumentArgs& a = *parsed_args;
  syntax::TokenStream name = gen_span_name(a, fn_name(*parsed_sig));
  // A null pointer stands for no self type. The table runs `_self: &Self` both ways: with `Foo`
  // the parameter is recorded as `self`, and `self` and `Self` in field values become `_self` and
  // `Foo`; without it, nothing is renamed.
  e.out = gen_span_creation(signature_params(*parsed_sig), self_ty ? &*self_ty : nullptr, a, a.level(), name);
  return e;
}

// The parenthesis stays open and is closed by the row's text, so the two must be joined before
// norm lexes them.
constexpr std::string_view kHead = "::morvane::span!(target: module_path!(), ::morvane::Level::INFO, ";

TEST(ExpandSpan, Invocation) {
  struct Case {
    const char* args;
    const char* sig;
    const char* self_type;
    std::string want;  // after kHead, unless it starts with `::` or `compile_error`
  };
  // Fields named `x`, `x.x` or `x.y.x` displace the one recorded for parameter `x`; `x.len`, `{x}`
  // or a mere use as in `n = x + 1` do not. The patterns `_` and `(x)` yield no field, and `(x)`
  // cannot be skipped by name either. The comma after the last parameter field is generated, while
  // one after the user's fields appears only if it was written.
  const Case cases[] = {
      {"", "fn f()", "", "\"f\",)"},
      {"", "fn r#type()", "", "\"r#type\",)"},
      {"", "fn f(a: u32, b: Vec<u8>)", "", "\"f\", a = a, b = ::morvane::field::debug(& b),)"},
      {"", "fn f(&'a mut self, x: &str)", "", "\"f\", self = ::morvane::field::debug(& self), x = x,)"},
      {"", "fn f(self: Box<Self>)", "", "\"f\", self = ::morvane::field::debug(& self),)"},
      {"fields(x = 1)", "fn f()", "", "\"f\", x = 1)"},
      {"fields(x = 1,)", "fn f()", "", "\"f\", x = 1,)"},
      {"fields()", "fn f()", "", "\"f\",)"},
      {"parent = p", "fn f(&self)", "",
       "::morvane::span!(target: module_path!(), parent: p, ::morvane::Level::INFO, \"f\","
       " self = ::morvane::field::debug(& self),)"},
      {"name = \"n\", target = \"t\", level = \"debug\"", "fn f()", "",
       "::morvane::span!(target: \"t\", ::morvane::Level::DEBUG, \"n\",)"},
      {"name = n", "fn f()", "", "n,)"},
      {"skip(self)", "fn f(&mut self, a: u8)", "", "\"f\", a = a,)"},
      {"skip(a, b)", "fn f(a: u8, b: u8, c: u8)", "", "\"f\", c = c,)"},
      {"skip_all, fields(k = 1)", "fn f(a: u8)", "", "\"f\", k = 1)"},
      {"fields(x)", "fn f(x: u8)", "", "\"f\", x = ::morvane::field::Empty)"},
      {"fields(x.len = 1)", "fn f(x: u8)", "", "\"f\", x = x, x.len = 1)"},
      {"fields(x.x = 1)", "fn f(x: u8)", "", "\"f\", x.x = 1)"},
      {"fields(x.y.x = 1)", "fn f(x: u8)", "", "\"f\", x.y.x = 1)"},
      {"fields({x} = 1)", "fn f(x: u8)", "", "\"f\", x = x, { x } = 1)"},
      {"fields(n = x + 1)", "fn f(x: u8)", "", "\"f\", x = x, n = x + 1)"},
      {"fields(len = self.len(), t = <Self>::new())", "fn f(_self: &Self)", "Foo",
       "\"f\", self = ::morvane::field::debug(& _self), len = _self.len(), t = <Foo>::new())"},
      {"fields(len = self.len(), t = <Self>::new())", "fn f(_self: &Self)", "",
       "\"f\", _self = ::morvane::field::debug(& _self), len = self.len(), t = <Self>::new())"},
      {"fields(self)", "fn f(_self: &Self, a: u8)", "Foo", "\"f\", a = a, self = ::morvane::field::Empty)"},
      {"skip(self)", "fn f(_self: &Self)", "Foo", "\"f\",)"},
      {"", "fn f(_: u8, (x): u8, Some(y): Option<u8>)", "", "\"f\", y = ::morvane::field::debug(& y),)"},
      {"skip(y)", "fn f(a: u8)", "", "compile_error!(\"attempting to skip non-existent parameter\")"},
      {"skip(x), fields(n = x)", "fn f((x): u8)", "",
       "compile_error!(\"attempting to skip non-existent parameter\")"},
      {"skip(_self)", "fn f(_self: &Self)", "Foo",
       "compile_error!(\"attempting to skip non-existent parameter\")"},
  };
  for (const Case& c : cases) {
    std::string want = c.want;
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    if (want.rfind("::", 0) != 0 && want.rfind("compile_error", 0) != 0) want = std::string(kHead) + want;
    EXPECT_EQ(span_expr(c.args, c.sig, c.self_type).text(), norm(want)) << c.args << " | " << c.sig;
  }
}

TEST(ExpandSpan, FieldSpans) {
  // Parameter fields: names and bindings are the parameters' identifiers;
  // everything else is at the call site.
  Expansion e = span_expr("fields(n = b)", "fn f(a: u32, b: Vec<u8>)");
  EXPECT_EQ(e.spans("a"), (std::vector<std::string>{"1:6", "1:6"}));
  // The first two are the field name and the argument of `debug`. The third is the `b` written in
  // `n = b` at 9:12: it is replaced by the parameter's identifier and so reports 1:14, whereas the
  // field name `n` keeps its own place.
  EXPECT_EQ(e.spans("b"), (std::vector<std::string>{"1:14", "1:14", "1:14"}));
  EXPECT_EQ(e.spans("n"), (std::vector<std::string>{"9:8"}));
  EXPECT_EQ(e.spans("\"f\""), (std::vector<std::string>{"0:0"}));
  for (const char* tok : {"span", "target", "debug", "&", "(", "module_path"})
    for (const std::string& s : e.spans(tok)) EXPECT_EQ(s, "0:0") << tok;

  // A receiver is recorded under a new `self` at its first token.
  EXPECT_EQ(span_expr("", "fn f(&'a mut self)").spans("self"), (std::vector<std::string>{"1:6", "1:6"}));
  // Column 6 is the `#`, so an attribute counts as part of the receiver.
  EXPECT_EQ(span_expr("", "fn f(#[a] self)").spans("self"), (std::vector<std::string>{"1:6", "1:6"}));

  // A `_self` recorded as `self`: the name at `_self`, the value `_self`.
  Expansion s = span_expr("fields(k = self)", "fn f(_self: &Self)", "Foo");
  EXPECT_EQ(s.spans("self"), (std::vector<std::string>{"1:6"}));
  // One is the recorded value; the other is the `self` of `k = self`, which takes the parameter's
  // position along with its name.
  EXPECT_EQ(s.spans("_self"), (std::vector<std::string>{"1:6", "1:6"}));

  // The refusal stands at the skipped name.
  Expansion err = span_expr("skip(y)", "fn f(a: u8)");
  // `skip(` fills five columns, which puts `y` at 9:6. The whole call carries that one span,
  // delimiters included.
  for (const char* tok : {"compile_error", "!", "(", "\"attempting to skip non-existent parameter\"", ")"})
    EXPECT_EQ(err.spans(tok), (std::vector<std::string>{"9:6"})) << tok;
}

// Both names are unknown, yet the output is a single error and nothing else. Which of the two it
// points at is left open.
TEST(ExpandSpan, OneOfSeveralUnknownSkipsIsReported) {
  Expansion e = span_expr("skip(y, z)", "fn f(a: u8)");
  EXPECT_EQ(e.spans("compile_error").size(), 1u);
  EXPECT_EQ(e.text(), norm("compile_error!(\"attempting to skip non-existent parameter\")"));
}

}  // namespace
}  // namespace morvane::expand

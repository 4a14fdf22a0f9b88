#include <gtest/gtest.h>

#include <string>

#include "expand_test_util.hpp"

namespace morvane {
namespace {

using expand_test::async_form;
using expand_test::expand;
using expand_test::Expansion;
using expand_test::norm;
using expand_test::plain;
using expand_test::span_of;
using expand_test::wrapped;

// A replaced `async` block: `async move { {} form }`.
std::string replaced(std::string_view span_expr, std::string_view block) {
  return "async move { {} " + async_form(span_expr, block) + " }";
}

const std::string kPinRet = "Pin<Box<dyn Future<Output = u8> + Send + '_>>";

TEST(ExpandAsync, Recognised) {
  struct Case {
    const char* args;
    std::string item;
    std::string want;
  };
  const std::string self_a = " self = ::morvane::field::debug(& self), a = a,";
  const std::string inner_fields = " self = ::morvane::field::debug(& _self), x = x,";
  const Case cases[] = {
      // The async-trait shapes.
      {"", "fn foo(&self, a: u8) -> " + kPinRet + " { Box::pin(async move { a }) }",
       "fn foo(&self, a: u8) -> " + kPinRet + " { ::std::boxed::Box::pin(" + replaced(span_of("foo", self_a), "{ a }") +
           ") }"},
      {"", "fn foo(&self) -> " + kPinRet +
               " { async fn __foo(_self: &Foo, x: u8) -> u8 { x } Box::pin(__foo(self, 1)) }",
       "fn foo(&self) -> " + kPinRet + " { async fn __foo(_self: &Foo, x: u8) -> u8 { {} " +
           async_form(span_of("foo", inner_fields), wrapped("u8", "x")) + " } Box::pin(__foo(self, 1)) }"},
      {"fields(t = <Self>::default(), n = self.len())",
       "fn foo(&self) -> P { async fn __foo(_self: &mut Foo, x: u8) {} Box::pin(__foo(self, 1)) }",
       "fn foo(&self) -> P { async fn __foo(_self: &mut Foo, x: u8) { {} " +
           async_form(span_of("foo", inner_fields + " t = <Foo>::default(), n = _self.len()"), wrapped("()", "")) +
           " } Box::pin(__foo(self, 1)) }"},
      // No self type: `_self` is recorded as itself and `Self` stays.
      {"fields(t = <Self>::default())", "fn foo(&self) -> P { async fn __foo(_self: &&Foo) {} Box::pin(__foo(self)) }",
       "fn foo(&self) -> P { async fn __foo(_self: &&Foo) { {} " +
           async_form(span_of("foo", " _self = ::morvane::field::debug(& _self), t = <Self>::default()"),
                      wrapped("()", "")) +
           " } Box::pin(__foo(self)) }"},
      // The callee found with a turbofish or a leading `::`, before or after the call.
      {"", "fn f() -> P { Box::pin(__f::<u8>()) ; async fn __f<T>() {} }",
       "fn f() -> P { Box::pin(__f::<u8>()); async fn __f<T>() { {} " +
           async_form(span_of("f"), wrapped("()", "")) + " } }"},
      {"", "fn f() -> P { async fn __f() {} std::boxed::Box::pin(::__f()) }",
       "fn f() -> P { async fn __f() { {} " + async_form(span_of("f"), wrapped("()", "")) +
           " } std::boxed::Box::pin(::__f()) }"},
      // Any path ending in `Box::pin`; the block gets `move`.
      {"", "fn f(a: u8) -> P { MyBox::pin(async { a }, 2) }",
       "fn f(a: u8) -> P { ::std::boxed::Box::pin(" + replaced(span_of("f", " a = a,"), "{ a }") + ") }"},
      // A bare `async` block, with statements after it.
      {"", "fn f(a: u8) -> impl Future<Output = u8> { let b = 1; async move { a + b } }",
       "fn f(a: u8) -> impl Future<Output = u8> { let b = 1; " + replaced(span_of("f", " a = a,"), "{ a + b }") + " }"},
      {"", "fn f() { #[a] async { 1 }; let y = 2; fn g() {} m!(); }",
       "fn f() { #[a] " + replaced(span_of("f"), "{ 1 }") + "; let y = 2; fn g() {} m!(); }"},
      // Of two equal statements the first is replaced.
      {"", "fn f() { Box::pin(async { 1 }); Box::pin(async { 1 }); }",
       "fn f() { ::std::boxed::Box::pin(" + replaced(span_of("f"), "{ 1 }") + "); Box::pin(async { 1 }); }"},
      // Outer and inner attributes of the outer function.
      {"", "#[a] pub fn f() where T: A { #![b] async { 1 } }",
       "#[a] pub fn f() where T: A { #![b] " + replaced(span_of("f"), "{ 1 }") + " }"},
      // `skip` is checked against the outer parameters on the block road.
      {"skip(a)", "fn f(a: u8) { async { 1 } }", "fn f(a: u8) { " + replaced(span_of("f"), "{ 1 }") + " }"},
      {"skip(x)", "fn f() -> P { async fn __f(x: u8) {} Box::pin(__f(1)) }",
       "fn f() -> P { async fn __f(x: u8) { {} " + async_form(span_of("f"), wrapped("()", "")) +
           " } Box::pin(__f(1)) }"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand(c.args, c.item).text(), norm(c.want)) << c.item;
}

TEST(ExpandAsync, NotRecognised) {
  // Each of these is rewritten as a whole function.
  const char* items[] = {
      "fn f() -> P { async fn __f() {} Box::pin(Self::__f()) }",
      "fn f() -> P { fn __f() {} Box::pin(__f()) }",
      "fn f() -> P { async fn __g() {} Box::pin(__f()) }",
      "fn f() -> P { Box::pin() }",
      "fn f() -> P { Box::pin(x) }",
      "fn f() -> P { Box::pin((async {})) }",
      "fn f() -> P { Pin::new(async {}) }",
      "fn f() -> P { (async {}) }",
      "fn f() -> P { { async {} } }",
      "fn f() -> P { return Box::pin(async {}); }",
      "fn f() -> P { Box::pin(async {}).boxed() }",
      "fn f() -> P { async {} let x = 1; }",
      "fn f() -> P { m!(async {}) }",
  };
  for (const char* item : items) {
    std::string out = expand("", item).text();
    EXPECT_NE(out.find("__morvane_attr_fake_return"), std::string::npos) << item << "\n" << out;
  }
  // A body with a statement that does not parse goes the lenient road.
  EXPECT_EQ(expand("", "fn f() -> P { let = ; Box::pin(async move {}) }").text(),
            norm("fn f() -> P { {} " + plain(span_of("f"), "P", "let = ; Box::pin(async move {})") + " }"));
}

TEST(ExpandAsync, WarningsOnBothRoads) {
  std::string block = expand("foo", "fn f() { async { 1 } }").text();
  size_t at = block.find("async move");
  size_t warn = block.find("MORVANE_INSTRUMENT_WARNING");
  size_t span = block.find("__morvane_attr_span");
  EXPECT_LT(at, warn) << block;
  EXPECT_LT(warn, span) << block;

  std::string inner = expand("foo", "fn f() -> P { async fn __f() {} Box::pin(__f()) }").text();
  EXPECT_LT(inner.find("async fn __f"), inner.find("MORVANE_INSTRUMENT_WARNING")) << inner;
  EXPECT_LT(inner.find("MORVANE_INSTRUMENT_WARNING"), inner.find("__morvane_attr_span")) << inner;
}

TEST(ExpandAsync, Spans) {
  // Columns: {@13 of the outer body, B@15, (@23, async@24, {@35 of the block.
  Expansion e = expand("err", "fn f(a: u8) { Box::pin(async move { a }) }");
  EXPECT_EQ(e.spans("f"), (std::vector<std::string>{"1:4"}));
  EXPECT_EQ(e.spans("Box"), (std::vector<std::string>{"0:0"}));
  EXPECT_EQ(e.spans("pin"), (std::vector<std::string>{"0:0"}));
  EXPECT_EQ(e.spans("std"), (std::vector<std::string>{"0:0"}));
  EXPECT_EQ(e.spans("{").front(), "0:0");  // the outer body braces
  EXPECT_EQ(e.spans("(").at(1), "0:0");    // Box::pin's parentheses
  // The replacement's `async move`, then the future's own.
  EXPECT_EQ(e.spans("async"), (std::vector<std::string>{"0:0", "1:35", "1:35"}));
  EXPECT_EQ(e.spans("move"), (std::vector<std::string>{"0:0", "1:35", "1:35"}));
  EXPECT_EQ(e.spans("match"), (std::vector<std::string>{"1:35"}));
  EXPECT_EQ(e.spans("Ok"), (std::vector<std::string>{"1:35", "1:35"}));
  EXPECT_EQ(e.spans("Err"), (std::vector<std::string>{"1:35", "1:35"}));
  EXPECT_EQ(e.spans("e"), (std::vector<std::string>{"1:35", "0:0", "1:35"}));
  EXPECT_EQ(e.spans("unit_arg"), (std::vector<std::string>{"1:35"}));
  EXPECT_EQ(e.spans("let"), (std::vector<std::string>{"0:0", "0:0"}));
  EXPECT_EQ(e.spans("if"), (std::vector<std::string>{"0:0"}));
  EXPECT_EQ(e.spans("else"), (std::vector<std::string>{"0:0"}));
  EXPECT_EQ(e.spans("instrument"), (std::vector<std::string>{"0:0"}));
  EXPECT_EQ(e.spans("a"), (std::vector<std::string>{"1:6", "1:6", "1:6", "1:37"}));

  // The inner function keeps its own spans; `self` is named at `_self`.
  Expansion inner = expand("", "fn f() -> P { async fn g(_self: &Foo) {} Box::pin(g(x)) }");
  EXPECT_EQ(inner.spans("self"), (std::vector<std::string>{"1:26"}));
  EXPECT_EQ(inner.spans("_self"), (std::vector<std::string>{"1:26", "1:26"}));
  EXPECT_EQ(inner.spans("{").at(1), "1:39");  // the inner function's body braces
}

}  // namespace
}  // namespace morvane

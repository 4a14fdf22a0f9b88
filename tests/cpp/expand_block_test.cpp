/*
 * Checks the code that gen_block puts around one fixed function body, first as text and then by
 * the source position each token carries. A small helper parses attribute arguments, runs
 * gen_block in the sync or async context and returns the tokens together with the source map that
 * resolves their spans. Expected outputs are assembled from shared string pieces, so a change to
 * the span, gate or event wording is made in one place. Positions read as line:column, and 0:0
 * marks tokens at the macro's call site.
 */
#include <gtest/gtest.h>

#include <string>

#include "expand_test_util.hpp"
#include "src/expand/block.hpp"
#include "src/expand/function.hpp"

namespace morvane::expand {
namespace {

using expand_test::Expansion;
using expand_test::lex_or_die;
using expand_test::norm;

// gen_block over the body `{ b }` (its brace at 1:1) of `fn f()`.
Expansion block(std::string_view args, bool async_context) {
  Expansion e;
  // The body and the arguments are lexed into the map that is returned with the tokens, so spans()
  // can resolve positions from both.
  syntax::TokenStream body = lex_or_die("{ b }", &e.map);
  auto sig = expand_test::parse_sig("fn f()", nullptr);
  auto a = expand_test::parse_args(args, &e.map);
  // If the signature or the arguments do not parse, e.out is never assigned, and the comparison in
  // the calling test reports it.
  if (!sig || !a) return e;
  // The signature is `fn f()` in both contexts, so async_context alone picks the form. The
  // parameter list is empty, which makes a name given to `skip` unknown.
  e.out = gen_block(body, signature_params(*sig), async_context, std::move(*a), "f", nullptr);
  return e;
}

const std::string kSpan = "::morvane::span!(target: module_path!(), ::morvane::Level::INFO, \"f\",)";
// Built from kSpan and must stay below it: strings at namespace scope in one file are initialised
// in order of definition.
const std::string kGate = expand_test::plain_gate("::morvane::Level::INFO", kSpan);
// The defaults differ: a return value is recorded with `?` (Debug) at INFO, an error with `%`
// (Display) at ERROR.
const std::string kRet = "::morvane::event!(target: module_path!(), ::morvane::Level::INFO, return = ? x)";
const std::string kErr = "::morvane::event!(target: module_path!(), ::morvane::Level::ERROR, error = % e)";
// The future is awaited in exactly one branch: bare when the span is disabled, otherwise wrapped
// together with the span.
const std::string kAsyncTail =
    "if !__morvane_attr_span.is_disabled() {"
    " ::morvane::Instrument::instrument(__morvane_instrument_future, __morvane_attr_span).await"
    " } else { __morvane_instrument_future.await }";

// Unlike the sync form, the span is created without a level gate around it; the check for a
// disabled span comes later, in kAsyncTail.
std::string async_form(const std::string& future) {
  return "let __morvane_attr_span = " + kSpan + "; let __morvane_instrument_future = " + future + "; " +
         kAsyncTail;
}

// Covers no option, `ret`, `err` and both, in each context. When a result must be seen, the body
// becomes a closure called at once or an inner `async move` block that is awaited. A `return` or
// `?` in the body then leaves only that wrapper, and the event still runs.
TEST(ExpandBlock, Forms) {
  struct Case {
    const char* args;
    bool async_context;
    std::string want;
  };
  const Case cases[] = {
      {"", false,
       "#[allow(clippy::suspicious_else_formatting)] { " + kGate +
           " #[warn(clippy::suspicious_else_formatting)] { b } }"},
      {"ret", false,
       kGate + " #[allow(clippy::redundant_closure_call)] let x = (move || { b })(); " + kRet + "; x"},
      {"err", false,
       kGate + " #[allow(clippy::redundant_closure_call)] match (move || { b })() {"
               " #[allow(clippy::unit_arg)] Ok(x) => Ok(x), Err(e) => { " + kErr + "; Err(e) } }"},
      {"err, ret", false,
       kGate + " #[allow(clippy::redundant_closure_call)] match (move || { b })() {"
               " #[allow(clippy::unit_arg)] Ok(x) => { " + kRet + "; Ok(x) }, Err(e) => { " + kErr +
           "; Err(e) } }"},
      {"", true, async_form("async move { b }")},
      {"ret", true, async_form("async move { let x = async move { b }.await; " + kRet + "; x }")},
      {"err", true,
       async_form("async move { match async move { b }.await { #[allow(clippy::unit_arg)] Ok(x) => Ok(x),"
                  " Err(e) => { " + kErr + "; Err(e) } } }")},
      {"err, ret", true,
       async_form("async move { let __match_scrutinee = async move { b }.await; match __match_scrutinee {"
                  " #[allow(clippy::unit_arg)] Ok(x) => { " + kRet + "; Ok(x) }, Err(e) => { " + kErr +
                  "; Err(e) } } }")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(block(c.args, c.async_context).text(), norm(c.want)) << c.args << (c.async_context ? " async" : "");
}

// In the sync form the loop sits inside the gate, after the span is assigned and before it is
// entered. In the async form it runs only for an enabled span, and before the span is passed by
// value to Instrument.
TEST(ExpandBlock, FollowsFrom) {
  const std::string loop = "for cause in [a, b] { __morvane_attr_span.follows_from(cause); }";
  EXPECT_EQ(block("follows_from = [a, b]", false).text(),
            norm("#[allow(clippy::suspicious_else_formatting)] { let __morvane_attr_span; let __morvane_attr_guard;"
                 " if ::morvane::level_enabled!(::morvane::Level::INFO) || ::morvane::if_log_enabled!("
                 "::morvane::Level::INFO, { true } else { false }) { __morvane_attr_span = " + kSpan + "; " + loop +
                 " __morvane_attr_guard = __morvane_attr_span.enter(); }"
                 " #[warn(clippy::suspicious_else_formatting)] { b } }"));
  EXPECT_EQ(block("follows_from = [a, b]", true).text(),
            norm("let __morvane_attr_span = " + kSpan + "; let __morvane_instrument_future = async move { b };"
                 " if !__morvane_attr_span.is_disabled() { " + loop +
                 " ::morvane::Instrument::instrument(__morvane_instrument_future, __morvane_attr_span).await"
                 " } else { __morvane_instrument_future.await }"));
  // The expression keeps its spans; the loop is at the call site.
  Expansion e = block("follows_from = [a, b]", true);
  // In `follows_from = [a, b]` the `a` is the 17th character, so the column counts from 1 within
  // the argument text.
  EXPECT_EQ(e.spans("a"), (std::vector<std::string>{"9:17"}));
  EXPECT_EQ(e.spans("cause"), (std::vector<std::string>{"0:0", "0:0"}));
}

// `level` on the attribute moves the span and the return event, but errors stay at ERROR; a level
// inside `err(...)` or `ret(...)` changes that event alone. A target reaches both span and events,
// while `name` leaves the event unchanged.
TEST(ExpandBlock, EventModesLevelsAndTargets) {
  struct Case {
    const char* args;
    const char* want;  // a piece of the output
  };
  const Case cases[] = {
      {"err(Display)", "::morvane::Level::ERROR, error = % e"},
      {"err(Debug)", "::morvane::Level::ERROR, error = ? e"},
      {"ret(Debug)", "::morvane::Level::INFO, return = ? x"},
      {"ret(Display)", "::morvane::Level::INFO, return = % x"},
      {"level = \"debug\", err", "::morvane::Level::ERROR, error = % e"},
      {"level = \"debug\", ret", "::morvane::Level::DEBUG, return = ? x"},
      {"err(level = \"info\")", "::morvane::Level::INFO, error = % e"},
      {"ret(level = \"warn\")", "::morvane::Level::WARN, return = ? x"},
      {"target = \"t\", err", "::morvane::event!(target: \"t\", ::morvane::Level::ERROR, error = % e)"},
      {"target = \"t\", ret", "::morvane::span!(target: \"t\", ::morvane::Level::INFO, \"f\",)"},
      {"level = my::LVL, ret", "::morvane::event!(target: module_path!(), my::LVL, return = ? x)"},
      {"level = my::LVL", "::morvane::if_log_enabled!(my::LVL, { true } else { false })"},
      {"name = \"n\", ret", "::morvane::event!(target: module_path!(), ::morvane::Level::INFO, return = ? x)"},
  };
  for (const Case& c : cases) {
    for (bool async_context : {false, true}) {
      std::string out = block(c.args, async_context).text();
      // The `if_log_enabled` piece belongs to the sync gate, which the async form lacks, so that
      // case is checked only with async_context false.
      if (!async_context || std::string_view(c.want).find("if_log_enabled") == std::string_view::npos) {
        EXPECT_NE(out.find(norm(c.want)), std::string::npos) << c.args << "\n" << out;
      }
    }
  }
}

TEST(ExpandBlock, WrappersCarryTheBodySpan) {
  Expansion plain = block("err, ret", false);
  // In order: the `Ok(x)` pattern, the event's argument, and the `Ok(x)` handed back. Only the
  // event is at the call site.
  EXPECT_EQ(plain.spans("x"), (std::vector<std::string>{"1:1", "0:0", "1:1"}));
  EXPECT_EQ(plain.spans("e"), (std::vector<std::string>{"1:1", "0:0", "1:1"}));
  EXPECT_EQ(plain.spans("move"), (std::vector<std::string>{"1:1"}));
  EXPECT_EQ(plain.spans("match"), (std::vector<std::string>{"1:1"}));
  EXPECT_EQ(plain.spans("allow"), (std::vector<std::string>{"1:1", "1:1"}));
  for (const char* tok : {"__morvane_attr_span", "__morvane_attr_guard", "if", "level_enabled", "event", "error"})
    for (const std::string& s : plain.spans(tok)) EXPECT_EQ(s, "0:0") << tok;

  Expansion ret = block("ret", false);
  EXPECT_EQ(ret.spans("x"), (std::vector<std::string>{"1:1", "0:0", "1:1"}));
  // The first two declare the gate's span and guard; the third is `let x`, which binds the
  // closure's result.
  EXPECT_EQ(ret.spans("let"), (std::vector<std::string>{"0:0", "0:0", "1:1"}));

  Expansion none = block("", false);
  EXPECT_EQ(none.spans("allow"), (std::vector<std::string>{"1:1"}));
  EXPECT_EQ(none.spans("warn"), (std::vector<std::string>{"1:1"}));
  EXPECT_EQ(none.spans("{").front(), "1:1");

  Expansion async = block("err, ret", true);
  EXPECT_EQ(async.spans("async"), (std::vector<std::string>{"1:1", "1:1"}));
  // The span and the future are bound at the call site, `__match_scrutinee` at the body.
  EXPECT_EQ(async.spans("let"), (std::vector<std::string>{"0:0", "0:0", "1:1"}));
  EXPECT_EQ(async.spans("__match_scrutinee"), (std::vector<std::string>{"1:1", "1:1"}));
  // The first `await` is on the inner block holding the body; the other two are the branches of
  // kAsyncTail.
  EXPECT_EQ(async.spans("await"), (std::vector<std::string>{"1:1", "0:0", "0:0"}));
  EXPECT_EQ(async.spans("x"), (std::vector<std::string>{"1:1", "0:0", "1:1"}));
  EXPECT_EQ(async.spans("Err"), (std::vector<std::string>{"1:1", "1:1"}));
  EXPECT_EQ(async.spans("is_disabled"), (std::vector<std::string>{"0:0"}));
  EXPECT_EQ(async.spans("instrument"), (std::vector<std::string>{"0:0"}));
  EXPECT_EQ(async.spans("b"), (std::vector<std::string>{"1:3"}));
}

// `fn f()` has no parameter `y`, so compile_error! stands where the span! call would be, while the
// gate, closure and return event keep their usual shape.
TEST(ExpandBlock, UnknownSkipReplacesOnlyTheSpanExpression) {
  std::string err = "compile_error!(\"attempting to skip non-existent parameter\")";
  EXPECT_EQ(block("skip(y), ret", false).text(),
            norm(expand_test::plain_gate("::morvane::Level::INFO", err) +
                 " #[allow(clippy::redundant_closure_call)] let x = (move || { b })(); " + kRet + "; x"));
  std::string async = block("skip(y)", true).text();
  // Position 0 means the output begins with this binding, with nothing emitted before it.
  EXPECT_EQ(async.find(norm("let __morvane_attr_span = " + err + ";")), 0u) << async;
}

}  // namespace
}  // namespace morvane::expand

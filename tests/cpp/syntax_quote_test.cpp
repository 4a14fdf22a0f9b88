/*
 * Checks how Template expands: `#name` is filled from a Bindings, `#(...)` repeats over bound
 * sequences, and the result is judged by its printed text, its spans and its bracket pairing.
 * expect_balanced walks a finished stream to confirm that the paired offsets still agree after
 * splicing. A misused template is reported through compile_error! tokens in the output, which
 * compile_error_message reads back. The last tests cover one cached template shared by several
 * threads and bindings passed as temporaries.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "syntax/lexer.hpp"
#include "syntax/literal.hpp"
#include "syntax/quote.hpp"
#include "tests/cpp/test_util.hpp"

namespace syntax {
namespace {

using testing::tokens;

// Tokens whose every span is `s`.
TokenStream spanned(std::string_view src, Span s) {
  Result<TokenStream> r = lex(src, nullptr, s);
  EXPECT_TRUE(r.ok()) << src;
  // A lex failure is recorded above and then yields an empty stream, so the value of a failed
  // Result is not taken.
  return r ? std::move(r).value() : TokenStream();
}

// Checks that every Open/Close pair points at its partner.
void expect_balanced(const TokenStream& ts) {
  // Indices of brackets still open, innermost last. `match` holds a distance rather than an index:
  // in `( a )` both ends store 2, so a pair keeps its value when its tokens are appended to
  // another stream.
  std::vector<size_t> open;
  for (size_t i = 0; i < ts.size(); ++i) {
    if (ts[i].is_open()) open.push_back(i);
    if (ts[i].is_close()) {
      ASSERT_FALSE(open.empty()) << "close without open at " << i;
      size_t o = open.back();
      open.pop_back();
      EXPECT_EQ(ts[o].match, i - o) << "open at " << o;
      EXPECT_EQ(ts[i].match, i - o) << "close at " << i;
      EXPECT_EQ(ts[o].delim, ts[i].delim);
    }
  }
  EXPECT_TRUE(open.empty());
}

// The message of a single compile_error! invocation, or "" when `ts` is not one.
std::string compile_error_message(const TokenStream& ts) {
  // The size test comes first so that indices 5 and 8 exist. Exactly ten tokens are accepted, so
  // one leftover token from a half-expanded template gives "" too.
  if (ts.size() != 10 || !ts[5].is_ident("compile_error") || !ts[8].is_literal()) return "";
  return string_literal_value(ts[8].text).value_or("");
}

TEST(Template, HolesKeepTheirSpansAndTemplateTokensTakeTheGivenOne) {
  const Span kTemplate{100}, kName{200}, kValue{300};
  const Template t("let #name = { f(#value) };");
  TokenStream ts = t.expand(kTemplate, {{"name", spanned("x", kName)}, {"value", spanned("a, (b)", kValue)}});
  EXPECT_EQ(to_string(ts), "let x = { f ( a , ( b ) ) } ;");
  expect_balanced(ts);
  for (const Token& tok : ts.tokens()) {
    // Brackets occur in both the template and the value and their text cannot tell them apart, so
    // the span does; the comma, `a` and `b` come from the value only.
    bool from_value = tok.is_ident("a") || tok.is_ident("b") || tok.is_punct(',') ||
                      (tok.span == kValue && (tok.is_open() || tok.is_close()));
    Span want = tok.is_ident("x") ? kName : from_value ? kValue : kTemplate;
    EXPECT_EQ(tok.span, want) << to_string(ts);
    if (tok.is_open() || tok.is_close()) {
      EXPECT_EQ(tok.group_span, want);
    }
  }
}

TEST(Template, RepetitionWithAndWithoutSeparator) {
  struct Case {
    const char* tmpl;
    size_t n;
    const char* want;
  };
  const Case cases[] = {
      {"f(#(#a),*)", 0, "f ( )"},
      {"f(#(#a),*)", 1, "f ( a0 )"},
      {"f(#(#a),*)", 3, "f ( a0 , a1 , a2 )"},
      {"#(let #a = #b + #k;)*", 2, "let a0 = b0 + k ; let a1 = b1 + k ;"},
      {"[#(#a)*]", 3, "[ a0 a1 a2 ]"},
      {"#((#a: #b))=>*", 2, "( a0 : b0 ) => ( a1 : b1 )"},
  };
  for (const Case& c : cases) {
    std::vector<TokenStream> as, bs;
    for (size_t i = 0; i < c.n; ++i) {
      as.push_back(tokens("a" + std::to_string(i)));
      bs.push_back(tokens("b" + std::to_string(i)));
    }
    Bindings b;
    // `k` is a single binding: inside a repetition it is emitted again each round while the
    // sequences advance, giving `a0 = b0 + k` and then `a1 = b1 + k`.
    b.set_seq("a", as).set("k", tokens("k"));
    if (std::string_view(c.tmpl).find("#b") != std::string_view::npos) b.set_seq("b", bs);
    const Template t(c.tmpl);
    TokenStream ts = t.expand(Span{5}, b);
    EXPECT_EQ(to_string(ts), c.want) << c.tmpl << " x" << c.n;
    expect_balanced(ts);
  }
}

TEST(Template, SeparatorAndEscapedHashCarryTheTemplateSpan) {
  const Template t("##[a] #(#x),* # !");
  Bindings b;
  b.set_seq("x", {spanned("p", Span{9}), spanned("q", Span{9})});
  TokenStream ts = t.expand(Span{4}, b);
  EXPECT_EQ(to_string(ts), "# [ a ] p , q # !");
  for (const Token& tok : ts.tokens()) {
    EXPECT_EQ(tok.span, tok.is_ident("p") || tok.is_ident("q") ? Span{9} : Span{4}) << to_string(ts);
  }
}

TEST(Template, PunctuationBeforeAHoleDoesNotJoinTheBinding) {
  const Template t("&#x ::#y");
  TokenStream ts = t.expand(Span{}, {{"x", tokens("&z")}, {"y", tokens("w")}});
  ASSERT_EQ(to_string(ts), "& & z :: w");
  // The template's `&` touches the hole, yet it must not be joint with the `&` of the binding, or
  // the two would read as `&&`. Within the template's own `::` the first `:` stays joint.
  EXPECT_FALSE(ts[0].joint());
  EXPECT_TRUE(ts[3].joint());
  EXPECT_FALSE(ts[4].joint());
}

TEST(Template, ExpandIntoAppendsAfterExistingTokens) {
  const Template t("{ #x }");
  TokenStream out = tokens("(a)");
  // `( a )` already fills indices 0 to 2, so the template's brackets start at 3 and their pairing
  // has to hold from there.
  t.expand_into(out, Span{}, {{"x", tokens("[b]")}});
  EXPECT_EQ(to_string(out), "( a ) { [ b ] }");
  expect_balanced(out);
}

TEST(Template, MisuseBecomesCompileError) {
  struct Case {
    const char* tmpl;
    const char* message;
  };
  const Case cases[] = {
      {"a #missing b", "template has no binding for `#missing`"},
      {"(#seq)", "template sequence `#seq` used outside a repetition"},
      {"#(#one)*", "template repetition uses no sequence binding"},
      {"#(#seq #other)*", "template repetition over sequences of different lengths"},
      {"#(#seq)", "template repetition `#(...)` must be followed by `*` or by a separator and `*`"},
      {"#(#seq); x * y", "template repetition `#(...)` must be followed by `*` or by a separator and `*`"},
      {"\"open", "template does not lex: unterminated double quote string"},
  };
  for (const Case& c : cases) {
    Bindings b;
    // `seq` has one element and `other` two, which is what makes the repetition over both fail.
    b.set("one", tokens("1")).set_seq("seq", {tokens("s")}).set_seq("other", {tokens("o1"), tokens("o2")});
    // The earlier `kept` has to survive, while the `a` of `a #missing b` must not appear beside
    // the error.
    TokenStream out = tokens("kept");
    Template(c.tmpl).expand_into(out, Span{3}, b);
    ASSERT_GE(out.size(), 1u);
    EXPECT_TRUE(out[0].is_ident("kept")) << c.tmpl;
    TokenStream rest;
    for (size_t i = 1; i < out.size(); ++i) rest.append_token(out[i]);
    EXPECT_EQ(compile_error_message(rest), c.message) << c.tmpl << ": " << to_string(out);
  }
}

TEST(Template, CachedTemplateExpandsConcurrently) {
  auto run = [](int i) {
    // One static serves all eight threads, which may race to its first use; C++ runs the
    // initialiser of a local static once and makes the other threads wait.
    static const Template& t = SYNTAX_TEMPLATE("fn #name() { #(#v;)* }");
    Bindings b;
    b.set("name", tokens("f" + std::to_string(i))).set_seq("v", {tokens("1"), tokens("2")});
    return to_string(t.expand(Span{}, b));
  };
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  // The elements exist before the threads start and each thread writes its own; `i` is copied
  // because the loop changes it.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { got[i] = run(i); });
  for (auto& th : threads) th.join();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], "fn f" + std::to_string(i) + " ( ) { 1 ; 2 ; }");
}

TEST(Template, BindingsHandedOverStillFillEveryHole) {
  // `a` twice, `k` outside and inside a repetition, `x` once: only `x` may be
  // moved out of a temporary Bindings; the others must be copied each time.
  const Template t("#a #x [#a] #k #(#k #s),*");
  auto make = [] {
    Bindings b;
    b.set("a", tokens("(a1 a2)")).set("x", tokens("{x}")).set("k", tokens("k"));
    b.set_seq("s", {tokens("s0"), tokens("s1")});
    return b;
  };
  const char* want = "( a1 a2 ) { x } [ ( a1 a2 ) ] k k s0 , k s1";
  // If `a` were moved out at its first hole, `[#a]` would come out empty.
  TokenStream moved = t.expand(Span{}, make());
  EXPECT_EQ(to_string(moved), want);
  expect_balanced(moved);
  // An lvalue Bindings is left as it was: expanding it twice gives the same.
  Bindings kept = make();
  EXPECT_EQ(to_string(t.expand(Span{}, kept)), want);
  EXPECT_EQ(to_string(t.expand(Span{}, kept)), want);
  TokenStream into = tokens("p");
  t.expand_into(into, Span{}, make());
  EXPECT_EQ(to_string(into), std::string("p ") + want);
  expect_balanced(into);
}

}  // namespace
}  // namespace syntax

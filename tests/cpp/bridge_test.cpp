// The token buffers of the C ABI: decoding, encoding with references to the
// input, malformed buffers, and the exported functions themselves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "src/bridge/abi.h"
#include "src/bridge/codec.hpp"
#include "syntax/lexer.hpp"
#include "tools/fuzz_check.hpp"

namespace {

using morvane::bridge::decode_input;
using morvane::bridge::decode_result;
using morvane::bridge::encode_input;
using morvane::bridge::encode_result;
using morvane::bridge::Input;
using syntax::Delimiter;
using syntax::kNoOrigin;
using syntax::SourceMap;
using syntax::Span;
using syntax::Token;
using syntax::TokenKind;
using syntax::TokenStream;

// The caller's map is extended, not replaced, so several streams can share one map. A lexing
// failure is recorded and an empty stream returned, which lets the test run on to its own checks.
TokenStream lex(std::string_view src, SourceMap& map) {
  auto r = syntax::lex(src, &map);
  EXPECT_TRUE(r.ok()) << src;
  return r ? std::move(r).value() : TokenStream();
}

// Every field that reaches the compiler, plus the group structure. A group
// sent anew carries only its whole span, so delimiters compare by that.
void expect_same_tokens(const TokenStream& got, const TokenStream& want, bool delimiter_spans = false) {
  // The index loop needs equal sizes. ASSERT leaves only this helper, so the calling test
  // continues after a mismatch.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const Token& a = got[i];
    const Token& b = want[i];
    EXPECT_TRUE(a.same_as(b)) << "token " << i << ": " << a.text << " vs " << b.text;
    // Spacing is checked apart from same_as, so that `>>` sent as two separate puncts would be
    // noticed.
    EXPECT_EQ(a.spacing, b.spacing) << "token " << i;
    if (delimiter_spans || (!a.is_open() && !a.is_close())) {
      EXPECT_EQ(a.span.id, b.span.id) << "token " << i;
    } else {
      // For delimiters the partner's index and the span of the whole group are compared in place
      // of the token's own span.
      EXPECT_EQ(a.match, b.match) << "token " << i;
      EXPECT_EQ(a.group_span.id, b.group_span.id) << "token " << i;
    }
  }
}

Input decoded(const std::vector<uint8_t>& buf) {
  auto r = decode_input(buf.data(), buf.size());
  EXPECT_TRUE(r.ok()) << (r ? "" : r.error().message());
  return r ? std::move(r).value() : Input();
}

// Arguments and item share one map, so a span id taken from either stream can be looked up in the
// same place.
struct Lexed2 {
  SourceMap map;
  TokenStream args, item;
};

Lexed2 lex2(std::string_view args, std::string_view item) {
  Lexed2 l;
  l.args = lex(args, l.map);
  l.item = lex(item, l.map);
  return l;
}

TEST(BridgeCodec, InputRoundTripKeepsEveryTokenAndNumbersOrigins) {
  // The items cover raw identifiers, lifetimes, multi-character operators, the literal prefixes
  // and suffixes, nested and empty groups, and a wholly empty item.
  const char* items[] = {
      "fn r#match<'a>(r#fn: &'a str) -> u8 { x >>= 1; a ..= b; c::d => 'e' }",
      R"(let s = ("a\"b", r#"raw"#, b"by", br"rb", c"cs", 'x', b'y', 1u8, 0x1f_i64, 2.5e3f32, 3.);)",
      "#[doc = \"x\"] [{([])}] {} () []",
      "",
  };
  for (const char* item : items) {
    Lexed2 l = lex2("level = \"info\", skip(a, b)", item);
    Input in = decoded(encode_input(l.args, l.item));
    // An input buffer carries the span of each delimiter, so here the strict comparison applies;
    // results are compared by group span instead.
    expect_same_tokens(in.args, l.args, true);
    expect_same_tokens(in.item, l.item, true);
    // Origins run on through both streams: the arguments come first and the item continues the
    // count, so at(i) must return the token whose origin is i.
    for (uint32_t i = 0; i < in.size(); ++i) {
      const Token* t = in.at(i);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->origin, i);
    }
    // One past the end gives null and not an out-of-range access.
    EXPECT_EQ(in.at(static_cast<uint32_t>(in.size())), nullptr);
  }
}

// Decodes a result against its input; also returns how many records it had.
TokenStream result_tokens(const std::vector<uint8_t>& buf, const Input& in) {
  // The input is needed for decoding, because a reference record holds only a number and the
  // tokens it stands for are taken from there.
  auto r = decode_result(buf.data(), buf.size(), in);
  EXPECT_TRUE(r.ok()) << (r ? "" : r.error().message());
  return r ? std::move(r).value() : TokenStream();
}

TEST(BridgeCodec, UnchangedItemGoesBackAsOneReferencePerTree) {
  Lexed2 l = lex2("", "pub fn f(a: u8) -> u8 { (a) }");
  Input in = decoded(encode_input(l.args, l.item));
  std::vector<uint8_t> buf = encode_result(in.item, in);
  // Header, then `pub` `fn` `f` `(...)` `-` `>` `u8` `{...}`: one 5-byte
  // reference each.
  EXPECT_EQ(buf.size(), 8u + 8 * 5);
  TokenStream back = result_tokens(buf, in);
  expect_same_tokens(back, l.item);
  // Tokens inside the groups were never sent one by one, yet they have origins too: one reference
  // brings back the whole tree.
  for (const Token& t : back.tokens()) EXPECT_NE(t.origin, kNoOrigin);
}

TEST(BridgeCodec, OnlyGroupsAroundAChangeAreRebuilt) {
  Lexed2 l = lex2("", "fn f() { [x] (y { z }) }");
  Input in = decoded(encode_input(l.args, l.item));
  TokenStream out = in.item;
  // `z` becomes `w`: the groups `{ z }`, `(y { z })` and the body change,
  // `[x]` and `()` do not.
  for (Token& t : out.mutable_tokens()) {
    // Only the text is replaced, so the edited token still looks like a copy by its origin. The
    // encoder has to compare contents to see the change, and the changed token comes back without
    // an origin.
    if (t.is_ident("z")) t.text = "w";
  }
  TokenStream back = result_tokens(encode_result(out, in), in);
  expect_same_tokens(back, out);
  // Indices follow the flat token list sketched below, where a group's opening delimiter stands
  // for the group.
  auto origin_of = [&](size_t i) { return back[i].origin; };
  // fn f ( ) { [ x ] ( y { w } ) }
  // 0  1 2 3 4 5 6 7 8 9 10 11 12 13 14
  EXPECT_NE(origin_of(2), kNoOrigin);   // () unchanged
  EXPECT_EQ(origin_of(4), kNoOrigin);   // body rebuilt
  EXPECT_NE(origin_of(5), kNoOrigin);   // [x] unchanged
  EXPECT_EQ(origin_of(8), kNoOrigin);   // (y {w}) rebuilt
  EXPECT_NE(origin_of(9), kNoOrigin);   // y copied
  EXPECT_EQ(origin_of(10), kNoOrigin);  // {w} rebuilt
  EXPECT_EQ(origin_of(11), kNoOrigin);  // w is new text
}

TEST(BridgeCodec, CopiesThatMovedOrChangedAreNotSentAsTheOriginalGroup) {
  Lexed2 l = lex2("", "(a b) [c]");
  Input in = decoded(encode_input(l.args, l.item));
  // The flat list is `(` 0, `a` 1, `b` 2, `)` 3, `[` 4, `c` 5, `]` 6; the cases rebuild a group by
  // picking from these indices.
  const std::vector<Token>& t = in.item.tokens();
  struct Case {
    const char* name;
    std::vector<Token> tokens;
    bool group_reused;
  };
  Token respanned_b = t[2];
  respanned_b.span = Span::call_site();
  Case cases[] = {
      {"the whole group", {t[0], t[1], t[2], t[3]}, true},
      {"contents swapped", {t[0], t[2], t[1], t[3]}, false},
      {"a token dropped", {t[0], t[1], t[3]}, false},
      {"a token respanned", {t[0], t[1], respanned_b, t[3]}, false},
      {"another group's contents", {t[0], t[5], t[3]}, false},
  };
  for (const Case& c : cases) {
    TokenStream out;
    for (const Token& tok : c.tokens) out.append_token(tok);
    TokenStream back = result_tokens(encode_result(out, in), in);
    // Whichever way the group was sent, the decoded tokens must equal what was encoded; reuse only
    // makes the buffer smaller.
    expect_same_tokens(back, out);
    // The opening delimiter has an origin only when the group went back as a reference, so the
    // first token is enough to tell the two ways apart.
    EXPECT_EQ(back[0].origin != kNoOrigin, c.group_reused) << c.name;
  }
}

TEST(BridgeCodec, RespanKeepsTheOriginalTextAndNewSpan) {
  Lexed2 l = lex2("", "r#type \"lit\"");
  Input in = decoded(encode_input(l.args, l.item));
  TokenStream out;
  for (const Token& tok : in.item.tokens()) {
    Token c = tok;
    c.span = Span::call_site();
    out.append_token(c);
  }
  std::vector<uint8_t> buf = encode_result(out, in);
  // Header, then two respan records of 9 bytes.
  EXPECT_EQ(buf.size(), 8u + 2 * 9);
  TokenStream back = result_tokens(buf, in);
  expect_same_tokens(back, out);
  // A respanned token still counts as a copy of the input token, so its origin survives.
  EXPECT_EQ(back[0].origin, in.item[0].origin);
}

// The record tags of a result buffer, in order.
std::vector<uint8_t> record_tags(const std::vector<uint8_t>& buf) {
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(buf[at]) | static_cast<uint32_t>(buf[at + 1]) << 8 |
           static_cast<uint32_t>(buf[at + 2]) << 16 | static_cast<uint32_t>(buf[at + 3]) << 24;
  };
  std::vector<uint8_t> tags;
  for (size_t i = 8; i < buf.size();) {
    uint8_t tag = buf[i++];
    tags.push_back(tag);
    switch (tag) {
      case morvane::bridge::kIdent:
      case morvane::bridge::kLiteral:
        i += 8 + u32(i + 4);
        break;
      case morvane::bridge::kPunct: i += 6; break;
      case morvane::bridge::kOpen: i += 5; break;
      case morvane::bridge::kClose: break;
      case morvane::bridge::kOriginal:
      case morvane::bridge::kContents: i += 4; break;
      case morvane::bridge::kRespan: i += 8; break;
      case morvane::bridge::kText: break;
      case morvane::bridge::kRuns: i += 4 + u32(i); break;
      default: ADD_FAILURE() << "tag " << int(tag); return tags;
    }
  }
  return tags;
}

TEST(BridgeCodec, CallSiteTokensTravelAsTextRunsThatReadBackTheSame) {
  using morvane::bridge::kRuns;
  using morvane::bridge::kText;
  Input in;
  // (tokens at the call site, the records expected)
  struct Case {
    const char* src;
    std::vector<uint8_t> tags;
  };
  const Case cases[] = {
      // Joint punctuation, every kind of literal, raw identifiers, nested groups.
      {"a::b => x..=y <<= 1 && !z; r#match [b'q', 1.5e3f64, \"s\\\"t\", r#\"raw\"#, br\"b\", 'c'] {(0x1F_u8)}",
       {kRuns, kText}},
      // Lifetimes, joint `#`, `--` and C strings stay records, and so does
      // every token up to the next whole tree after them.
      {"f(&'a x) y z w v", {kRuns, 1, 4, 2, 2, 1, 1, 5, kText}},
      {"a b c d #![x] e f g h", {kRuns, kText, 2, 2, kText}},
      {"a b c d - -- e f g h", {kRuns, kText, 2, 2, kText}},
      {"a b c d c\"s\" e f g h", {kRuns, kText, 3, kText}},
      // Too short for a run.
      {"a b c", {1, 1, 1}},
  };
  for (const Case& c : cases) {
    auto out = syntax::lex(c.src, nullptr);
    ASSERT_TRUE(out.ok()) << c.src;
    std::vector<uint8_t> buf = encode_result(*out, in);
    EXPECT_EQ(record_tags(buf), c.tags) << c.src;
    TokenStream back = result_tokens(buf, in);
    expect_same_tokens(back, *out, true);
  }
}

TEST(BridgeCodec, ContentsOfAGroupThatEndAGroupComeBackAsOneReference) {
  using morvane::bridge::kContents;
  // Each case: the input, and whether the contents of its first group go
  // back as one reference when the output wraps them in a new group.
  // `invisible`: the first group inside is made invisible, as a fragment of
  // `macro_rules!` arrives.
  struct Case {
    const char* item;
    bool invisible;
    bool one_reference;
  };
  const Case cases[] = {
      {"{ let a = (1, 2); a.0 }", false, true},
      // An attribute (perhaps a doc comment) or an invisible group at the top
      // of the contents: tree by tree.
      {"{ #[allow(unused)] let a = 1; }", false, false},
      {"{ (x) + 1 }", true, false},
      // Deeper down, both stay inside groups that go back whole.
      {"{ let a = [#[x] 1]; }", false, true},
      {"{ a[(x) + 1] }", true, true},
  };
  // A new group at the call site.
  const TokenStream parens = *syntax::lex("()", nullptr);
  for (const Case& c : cases) {
    Lexed2 l = lex2("", c.item);
    if (c.invisible) {
      for (size_t k = 1; k < l.item.size(); ++k) {
        Token& open = l.item.mutable_tokens()[k];
        if (!open.is_open(Delimiter::Parenthesis)) continue;
        open.delim = Delimiter::None;
        l.item.mutable_tokens()[k + open.match].delim = Delimiter::None;
        break;
      }
    }
    Input in = decoded(encode_input(l.args, l.item));
    const std::vector<Token>& t = in.item.tokens();
    TokenStream out;
    out.append_token(Token::ident("wrap", Span::call_site()));
    out.append_token(parens[0]);
    for (size_t k = 1; k + 1 < t.size(); ++k) out.append_token(t[k]);
    out.append_token(parens[1]);
    std::vector<uint8_t> buf = encode_result(out, in);
    std::vector<uint8_t> tags = record_tags(buf);
    EXPECT_EQ(tags.size() == 4 && tags[2] == kContents, c.one_reference) << c.item;
    expect_same_tokens(result_tokens(buf, in), out, true);
  }
  // The same contents followed by another token, or after joint
  // punctuation, go tree by tree: the compiler could glue their ends.
  Lexed2 l = lex2("", "{ a = b }");
  Input in = decoded(encode_input(l.args, l.item));
  const std::vector<Token>& t = in.item.tokens();
  for (int shape = 0; shape < 2; ++shape) {
    TokenStream out;
    out.append_token(parens[0]);
    if (shape == 1) out.append_token(Token::punct_char('=', syntax::Spacing::Joint, Span::call_site()));
    for (size_t k = 1; k + 1 < t.size(); ++k) out.append_token(t[k]);
    if (shape == 0) out.append_token(Token::punct_char('=', syntax::Spacing::Alone, Span::call_site()));
    out.append_token(parens[1]);
    std::vector<uint8_t> buf = encode_result(out, in);
    for (uint8_t tag : record_tags(buf)) EXPECT_NE(tag, kContents) << "shape " << shape;
    expect_same_tokens(result_tokens(buf, in), out, true);
  }
}

TEST(BridgeCodec, UnbalancedResultsBecomeInternalErrors) {
  Input in;
  for (int shape = 0; shape < 2; ++shape) {
    TokenStream out;
    Token t;
    t.kind = shape == 0 ? TokenKind::Open : TokenKind::Close;
    // Pushed straight into the token vector, as open_group and close_group would build a matched
    // pair.
    out.mutable_tokens().push_back(t);
    // Encoding does not fail on the lone delimiter: it yields a well-formed buffer that carries an
    // error, which then appears on decoding.
    std::vector<uint8_t> buf = encode_result(out, in);
    auto r = decode_result(buf.data(), buf.size(), in);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "unbalanced groups in the result");
  }
}

TEST(BridgeCodec, MalformedInputIsRefusedAtEveryTruncation) {
  Lexed2 l = lex2("a", "fn f(x: [u8; 2]) { \"s\" }");
  std::vector<uint8_t> good = encode_input(l.args, l.item);
  // Starts at the empty buffer and stops one byte short of the full one, so each possible cut is
  // tried, inside records as well as between them.
  for (size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(decode_input(good.data(), n).ok()) << "prefix " << n;
  }
  std::vector<uint8_t> longer = good;
  // The opposite case: all records are complete, but one byte is left over.
  longer.push_back(0);
  auto trailing = decode_input(longer.data(), longer.size());
  ASSERT_FALSE(trailing.ok());
  EXPECT_EQ(trailing.error().message(), "malformed input buffer: trailing bytes");
}

TEST(BridgeCodec, MalformedInputRecords) {
  auto header = [](uint32_t nargs, uint32_t nitem) {
    std::vector<uint8_t> b;
    morvane::bridge::Writer w{b};
    w.u32(morvane::bridge::kMagic);
    w.u32(nargs);
    w.u32(nitem);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  std::vector<Case> cases;
  {
    auto b = header(0, 1);
    b.push_back(9);
    cases.push_back({"unknown tag", b, "unknown record tag"});
  }
  {
    auto b = header(0, 1);
    b.push_back(morvane::bridge::kClose);
    cases.push_back({"stray close", b, "unbalanced groups"});
  }
  {
    // A group opened in the arguments cannot close in the item.
    auto b = header(1, 1);
    morvane::bridge::Writer w{b};
    w.u8(morvane::bridge::kOpen);
    w.u8(0);
    w.u32(0);
    w.u32(0);
    w.u32(0);
    w.u8(morvane::bridge::kClose);
    cases.push_back({"group across streams", b, "unbalanced groups"});
  }
  {
    auto b = header(0, 1);
    morvane::bridge::Writer w{b};
    w.u8(morvane::bridge::kOpen);
    w.u8(7);
    w.u32(0);
    w.u32(0);
    w.u32(0);
    cases.push_back({"bad delimiter", b, "bad delimiter"});
  }
  {
    auto b = header(0, 1);
    morvane::bridge::Writer w{b};
    w.u8(morvane::bridge::kPunct);
    w.u8(';');
    w.u8(2);
    w.u32(0);
    cases.push_back({"bad spacing", b, "bad spacing"});
  }
  for (const char* text : {"typ\xf6" "d", "\xc0\xaf", "\xed\xa0\x80", "a\xe2\x9f"}) {
    // A lone continuation byte, an overlong `/`, a surrogate, a cut sequence.
    auto b = header(0, 1);
    morvane::bridge::Writer w{b};
    w.u8(morvane::bridge::kIdent);
    w.u32(0);
    w.str(text);
    cases.push_back({"text that is not UTF-8", b, "text that is not UTF-8"});
  }
  auto opaque = [](std::vector<uint8_t>& b, uint8_t delim, uint8_t flags = 0) {
    morvane::bridge::Writer w{b};
    w.u8(morvane::bridge::kOpaque);
    w.u8(delim);
    w.u32(0);
    w.u32(0);
    w.u32(0);
    w.u8(flags);
  };
  {
    auto b = header(2, 0);
    opaque(b, 0);
    b.push_back(morvane::bridge::kClose);
    cases.push_back({"opaque group in the arguments", b, "an opaque group outside the item"});
  }
  {
    auto b = header(0, 3);
    opaque(b, 1);
    morvane::bridge::Writer w{b};
    w.u8(morvane::bridge::kIdent);
    w.u32(0);
    w.str("x");
    b.push_back(morvane::bridge::kClose);
    cases.push_back({"opaque group with contents", b, "contents in an opaque group"});
  }
  {
    auto b = header(0, 2);
    opaque(b, 3);
    b.push_back(morvane::bridge::kClose);
    cases.push_back({"invisible opaque group", b, "bad delimiter"});
  }
  {
    auto b = header(0, 2);
    opaque(b, 2, 2);
    b.push_back(morvane::bridge::kClose);
    cases.push_back({"unknown opaque group flags", b, "bad flags"});
  }
  cases.push_back({"counts past the origin range", header(UINT32_MAX, 1), "too many tokens"});
  {
    auto b = header(0, 0);
    b[0] ^= 1;
    cases.push_back({"bad magic", b, "bad header"});
  }
  {
    // A huge count with nothing behind it must not allocate for it.
    cases.push_back({"huge count", header(0, 0x7fffffff), "truncated record"});
  }
  for (const Case& c : cases) {
    auto r = decode_input(c.bytes.data(), c.bytes.size());
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message(), std::string("malformed input buffer: ") + c.message) << c.name;
  }
  // Characters of two, three and four bytes are UTF-8.
  auto b = header(0, 1);
  morvane::bridge::Writer w{b};
  w.u8(morvane::bridge::kLiteral);
  w.u32(0);
  w.str("\"\xc3\xa9\xe2\x9f\xa6\xf0\x9d\x95\x8f\"");
  EXPECT_TRUE(decode_input(b.data(), b.size()).ok());
}

// --- through the exported functions ------------------------------------------

struct Call {
  int rc = -1;
  uint8_t* out = nullptr;
  size_t len = 0;
  ~Call() { morvane_v1_free(out, len); }
};

TEST(BridgeAbi, DeepAndLargeStreamsRoundTrip) {
  // 10,000 nested groups around 100,000 tokens.
  TokenStream item;
  std::vector<size_t> opens;
  const Delimiter delims[] = {Delimiter::Parenthesis, Delimiter::Bracket, Delimiter::Brace, Delimiter::None};
  // Each opener gets its own span id, i + 1, and its index is remembered, because groups must be
  // closed from the innermost outwards.
  for (uint32_t i = 0; i < 10000; ++i) opens.push_back(item.open_group(delims[i % 4], Span{i + 1}));
  for (uint32_t i = 0; i < 50000; ++i) {
    // The literal and its comma make two tokens a round, so 50,000 rounds give the 100,000 tokens.
    item.push_literal(std::to_string(i) + "u32", Span{i + 20000});
    item.push_punct(',', syntax::Spacing::Alone, Span{i + 20000});
  }
  while (!opens.empty()) {
    item.close_group(opens.back());
    opens.pop_back();
  }
  std::vector<uint8_t> in = encode_input(TokenStream(), item);
  Input decoded_in = decoded(in);
  // Both modes must give the same tokens back.
  for (uint32_t mode : {MORVANE_V1_TEST_ECHO, MORVANE_V1_TEST_FRESH}) {
    Call c;
    c.rc = morvane_v1_test(mode, in.data(), in.size(), &c.out, &c.len);
    ASSERT_EQ(c.rc, MORVANE_V1_OK);
    auto back = decode_result(c.out, c.len, decoded_in);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_TRUE(back->same_as(item)) << "mode " << mode;
    // Token 9999 is the innermost opener, created with i = 9999 and therefore with span id 10000.
    EXPECT_EQ(back.value()[9999].group_span.id, 10000u);
  }
}

TEST(BridgeAbi, FailuresInsideTheCoreComeBackAsInternalErrors) {
  Lexed2 l = lex2("", "fn f() {}");
  std::vector<uint8_t> in = encode_input(l.args, l.item);
  Input decoded_in = decoded(in);
  struct Case {
    const char* name;
    uint32_t mode;
    std::vector<uint8_t> input;
    const char* message;
  };
  // One byte short, so the last record is incomplete.
  std::vector<uint8_t> truncated(in.begin(), in.end() - 1);
  Case cases[] = {
      {"exception", MORVANE_V1_TEST_THROW, in, "C++ exception: thrown on purpose"},
      {"malformed input", MORVANE_V1_TEST_ECHO, truncated, "malformed input buffer: truncated record"},
      {"unknown mode", 99, in, "unknown test mode"},
  };
  for (const Case& c : cases) {
    Call call;
    call.rc = morvane_v1_test(c.mode, c.input.data(), c.input.size(), &call.out, &call.len);
    // The return code is OK even for a failure: the error travels inside the result buffer and
    // comes out when that is decoded.
    ASSERT_EQ(call.rc, MORVANE_V1_OK) << c.name;
    auto r = decode_result(call.out, call.len, decoded_in);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
  // Without places to store the buffer there is nothing to hand the error back in, so this is
  // reported by the return code alone.
  EXPECT_EQ(morvane_v1_expand(in.data(), in.size(), nullptr, nullptr), MORVANE_V1_NO_RESULT);
  Call empty;
  // Null input of length 0 still produces a buffer, and that buffer decodes to an error.
  empty.rc = morvane_v1_expand(nullptr, 0, &empty.out, &empty.len);
  ASSERT_EQ(empty.rc, MORVANE_V1_OK);
  EXPECT_FALSE(decode_result(empty.out, empty.len, decoded_in).ok());
}

TEST(BridgeAbi, ErrorValuesKeepTheirSpans) {
  Lexed2 l = lex2("x", "fn f(x: u8) { x }");
  std::vector<uint8_t> in = encode_input(l.args, l.item);
  Input decoded_in = decoded(in);
  Call c;
  c.rc = morvane_v1_test(MORVANE_V1_TEST_ERROR, in.data(), in.size(), &c.out, &c.len);
  ASSERT_EQ(c.rc, MORVANE_V1_OK);
  auto back = decode_result(c.out, c.len, decoded_in);
  ASSERT_TRUE(back.ok());
  // Two messages: `::core::compile_error!{"..."}` at each `x` of the item.
  std::vector<std::string> at;
  for (const Token& t : back->tokens()) {
    // Each message contributes one `compile_error` identifier, and its span is the position of the
    // error.
    if (t.is_ident("compile_error")) {
      auto lc = l.map.get(t.span);
      at.push_back(std::to_string(lc.line) + ":" + std::to_string(lc.col));
    }
  }
  // In `fn f(x: u8) { x }` the parameter is at column 6 and its use at column 15.
  EXPECT_EQ(at, (std::vector<std::string>{"1:6", "1:15"}));
}

// The first call of the Rust side sends the body without its contents, or,
// where `#`, `async`, `pin` or an invisible group stand at its top level, the
// body's groups without theirs. The core then gives the same expansion as for
// the whole input, or asks for the whole input where the outcome depends on
// what was left out.
TEST(BridgeAbi, OpaqueBodyGroupsGiveTheWholeInputsExpansionOrAreAskedFor) {
  struct Case {
    const char* args;
    const char* item;
    bool asks;
  };
  const Case cases[] = {
      {"", "fn f(a: u32) -> u32 { let x = (a + 1); foo(x, [1, {2}]) }", false},
      {"err, ret", "pub fn g<T: Tr<{ N }>>(t: T) -> Result<(), E> { #[allow(x)] let y = (t); Ok(()) }", false},
      {"skip(a)", "async fn h(a: (u8, u8)) { a.0.await; { inner } }", false},
      // `async` or `pin` in the body of an `async fn` change nothing.
      {"", "async fn k() { let f = async { 1 }; Box::pin(f).await }", false},
      // The body's groups hold the outcome: the items are read as a whole.
      {"", "const fn c() -> u8 { (1) }", true},
      {"", "fn p() -> Pin<Box<dyn Future<Output = ()>>> { Box::pin(async move { x() }) }", true},
      {"", "fn a() -> impl Future<Output = ()> { async move { (1) } }", true},
      {"", "fn i() { #![allow(unused)] (1) }", true},
      {"", "fn t() {} { (1) }", true},
      {"", "const fn d() -> u8 { 1 }", true},
      // Nothing is left out of an empty body, or where the item does not end
      // in a brace group.
      {"", "const fn d() -> u8 {}", false},
      {"", "fn u(x: u8) { (1) } struct S;", false},
  };
  for (const Case& c : cases) {
    Lexed2 l = lex2(c.args, c.item);
    std::vector<uint32_t> full_origins;
    std::vector<uint8_t> first = morvane::bridge::encode_input_opaque_body(l.args, l.item, &full_origins);
    std::vector<uint8_t> whole = encode_input(l.args, l.item);
    Input whole_in = decoded(whole);
    Call a, b;
    a.rc = morvane_v1_expand(first.data(), first.size(), &a.out, &a.len);
    b.rc = morvane_v1_expand(whole.data(), whole.size(), &b.out, &b.len);
    ASSERT_EQ(a.rc, MORVANE_V1_OK);
    ASSERT_EQ(b.rc, MORVANE_V1_OK);
    ASSERT_GE(a.len, 8u);
    uint32_t status = tools::le32(a.out + 4);
    EXPECT_EQ(status == morvane::bridge::kWholeInput, c.asks) << c.item;
    if (status == morvane::bridge::kWholeInput) {
      EXPECT_EQ(a.len, 8u) << c.item;
      continue;
    }
    EXPECT_EQ(fuzz::differs_from_whole(std::vector<uint8_t>(a.out, a.out + a.len),
                                       std::vector<uint8_t>(b.out, b.out + b.len), whole_in, full_origins),
              std::nullopt)
        << c.item;
  }
}

// The test entries, whose results rebuild the input, refuse opaque groups.
TEST(BridgeAbi, TestEntriesRefuseOpaqueGroups) {
  Lexed2 l = lex2("", "fn f() { (1) }");
  std::vector<uint8_t> in = morvane::bridge::encode_input_opaque_body(l.args, l.item);
  Input decoded_in = decoded(in);
  ASSERT_NE(decoded_in.opaque_first, kNoOrigin);
  Call c;
  c.rc = morvane_v1_test(MORVANE_V1_TEST_ECHO, in.data(), in.size(), &c.out, &c.len);
  ASSERT_EQ(c.rc, MORVANE_V1_OK);
  auto r = decode_result(c.out, c.len, decoded_in);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "opaque groups");
}

}  // namespace

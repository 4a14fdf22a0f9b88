// The fuzz targets' reading of result buffers (tools/fuzz_check.hpp) refuses
// what the Rust side's decoder refuses and accepts what it accepts; a check
// here that never fails would hide every finding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/fuzz_check.hpp"

namespace {

using fuzz::Outcome;
using morvane::bridge::Writer;

// Builds a result buffer record by record: the constructor writes the magic and the status, and
// each method appends one record and returns the object, so a chain can end in `.bytes`. Nothing
// is checked on the way, which lets the tests write malformed buffers. `bytes` must stay declared
// before `w`, since members are initialised in that order and `w` is built over it.
struct Result {
  std::vector<uint8_t> bytes;
  Writer w{bytes};
  explicit Result(uint32_t status = morvane::bridge::kTokens) {
    w.u32(morvane::bridge::kMagic);
    w.u32(status);
  }
  Result(const Result&) = delete;  // `w` refers to this object's bytes
  // Writes the opening record alone. The group ends only at a later `raw({}, kClose)`, so leaving
  // that out gives an unclosed group.
  Result& open(uint8_t delim, uint32_t span) {
    w.u8(morvane::bridge::kOpen);
    w.u8(delim);
    w.u32(span);
    return *this;
  }
  Result& text(uint8_t tag, uint32_t span, std::string_view s) {
    w.u8(tag);
    w.u32(span);
    w.str(s);
    return *this;
  }
  // Stores the text that later `take_run` records draw on, one parenthesised group for each.
  Result& runs(std::string_view s) {
    w.u8(morvane::bridge::kRuns);
    w.str(s);
    return *this;
  }
  // The record is a bare tag with no index or length, so runs can only be taken in the order they
  // were stored.
  Result& take_run() {
    w.u8(morvane::bridge::kText);
    return *this;
  }
  Result& punct(uint8_t c, uint8_t spacing, uint32_t span) {
    w.u8(morvane::bridge::kPunct);
    w.u8(c);
    w.u8(spacing);
    w.u32(span);
    return *this;
  }
  // The tag goes out before the words although it is the second parameter. With no words this
  // writes a lone tag, as a close needs.
  Result& raw(std::initializer_list<uint32_t> words, uint8_t tag) {
    w.u8(tag);
    for (uint32_t v : words) w.u32(v);
    return *this;
  }
};

TEST(FuzzCheck, ResultsAreReadAsTheRustSideDecodesThem) {
  // Item `x ; ( )`: origins 0..3 (3 is the group's close); spans 1 (`x`),
  // 4 (`;`), 7, 8 and 9 (the group's open, close and whole).
  auto item = fuzz::lex_marked("x ; ( )");
  ASSERT_TRUE(item);
  syntax::TokenStream args;
  // With no argument tokens the item's numbering starts at 1, and each token takes three numbers:
  // `x` has 1 to 3, `;` 4 to 6, the group 7 to 9. Only a group uses its second and third. So
  // below, span 5 falls in the unused close place of `;`, and 10 is past the end.
  fuzz::number_spans(args, *item);
  EXPECT_EQ((*item)[1].span.id, 4u);
  EXPECT_EQ((*item)[2].span.id, 7u);
  EXPECT_EQ((*item)[3].span.id, 8u);
  EXPECT_EQ((*item)[3].group_span.id, 9u);
  std::vector<uint8_t> buf = morvane::bridge::encode_input(args, *item);
  auto in = morvane::bridge::decode_input(buf.data(), buf.size());
  ASSERT_TRUE(in.ok());
  fuzz::Received rx(*in);

  using morvane::bridge::kIdent, morvane::bridge::kLiteral, morvane::bridge::kClose,
      morvane::bridge::kOriginal, morvane::bridge::kRespan, morvane::bridge::kContents;
  // After this status the buffer carries a message string instead of token records.
  Result internal(morvane::bridge::kInternalError);
  internal.w.str("boom");
  // Each case holds its own bytes, because the `Result` temporaries in the table are gone once it
  // is built.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    Outcome want;
  };
  // Numbers in `raw` refer to the item above. `{0, 4}` as a respan is `x` carrying the span of
  // `;`, while `{1, 0}` fails because origin 1 is punctuation. Contents are accepted for origin 2,
  // the group, but not for 1 or 3.
  std::vector<Case> cases = {
      {"new tokens", Result().text(kIdent, 9, "r#x").punct(';', 1, 8).text(kLiteral, 1, "-1.5e3f64").bytes, Outcome::Tokens},
      {"originals and respans", Result().raw({0}, kOriginal).raw({2}, kOriginal).raw({0, 4}, kRespan).bytes, Outcome::Tokens},
      {"a group", Result().open(3, 7).raw({}, kClose).bytes, Outcome::Tokens},
      {"contents", Result().open(2, 0).raw({2}, kContents).raw({}, kClose).bytes, Outcome::Tokens},
      {"text runs", Result().runs("( :: a :: b ! ( r#x , 1u8 , \"s\" , b'c' ) ; += ) ( { } ) ").take_run().take_run().bytes,
       Outcome::Tokens},
      {"internal error", internal.bytes, Outcome::InternalError},
      {"bad magic", std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}, Outcome::Malformed},
      {"bad status", Result(2).bytes, Outcome::Malformed},
      {"identifier with a digit first", Result().text(kIdent, 0, "1x").bytes, Outcome::Malformed},
      {"raw self", Result().text(kIdent, 0, "r#self").bytes, Outcome::Malformed},
      {"non-ASCII identifier", Result().text(kIdent, 0, "\xc3\xa9").bytes, Outcome::Malformed},
      {"text that is not UTF-8", Result().text(kLiteral, 0, "\"\xff\"").bytes, Outcome::Malformed},
      {"unterminated string", Result().text(kLiteral, 0, "\"a").bytes, Outcome::Malformed},
      {"method call as a literal", Result().text(kLiteral, 0, "1.foo").bytes, Outcome::Malformed},
      {"non-ASCII in a byte string", Result().text(kLiteral, 0, "br\"\xc3\xa9\"").bytes, Outcome::Malformed},
      {"two characters in a char", Result().text(kLiteral, 0, "'ab'").bytes, Outcome::Malformed},
      {"delimiter as punctuation", Result().punct('(', 0, 0).bytes, Outcome::Malformed},
      {"bad spacing", Result().punct(';', 2, 0).bytes, Outcome::Malformed},
      {"span out of range", Result().text(kIdent, 10, "x").bytes, Outcome::Malformed},
      {"close span of a token that is no group", Result().text(kIdent, 5, "x").bytes, Outcome::Malformed},
      {"contents of a token that is no group", Result().raw({1}, kContents).bytes, Outcome::Malformed},
      {"contents of a close", Result().raw({3}, kContents).bytes, Outcome::Malformed},
      {"text run without its spaces", Result().runs("( a::b ) ").take_run().bytes, Outcome::Malformed},
      {"text run with a bad literal", Result().runs("( '\\u{110000}' ) ").take_run().bytes, Outcome::Malformed},
      {"a run past the runs", Result().runs("( a ) ").take_run().take_run().bytes, Outcome::Malformed},
      {"a run that is no parenthesised group", Result().runs("[ a ] ").take_run().bytes, Outcome::Malformed},
      {"origin of a close", Result().raw({3}, kOriginal).bytes, Outcome::Malformed},
      {"origin out of range", Result().raw({4}, kOriginal).bytes, Outcome::Malformed},
      {"respan of punctuation", Result().raw({1, 0}, kRespan).bytes, Outcome::Malformed},
      {"group left open", Result().open(0, 0).bytes, Outcome::Malformed},
      {"stray close", Result().raw({}, kClose).bytes, Outcome::Malformed},
      {"bad delimiter", Result().open(4, 0).raw({}, kClose).bytes, Outcome::Malformed},
      {"unknown tag", Result().raw({}, 99).bytes, Outcome::Malformed},
  };
  {
    // Written by hand because `text` would store the true length. Here the length claims five
    // bytes and one follows, so the reader has to compare it with what is left in the buffer.
    Result r;
    r.w.u8(kIdent);
    r.w.u32(0);
    r.w.u32(5);  // longer than what follows
    r.w.u8('x');
    cases.push_back({"truncated text", r.bytes, Outcome::Malformed});
  }
  for (const Case& c : cases) {
    fuzz::Verdict v = fuzz::read_result(c.bytes.data(), c.bytes.size(), rx);
    // Comparing as integers makes a failure print the outcome's number; `v.what` adds the reader's
    // own reason.
    EXPECT_EQ(static_cast<int>(v.outcome), static_cast<int>(c.want)) << c.name << ": " << v.what;
  }
}

// The literal grammar the Rust side checks before handing a text to the
// compiler.
TEST(FuzzCheck, LiteralTexts) {
  for (const char* ok : {"1", "1.", "0x1f_u8", "1e-3f64", "'\\u{10FFFF}'", "\"a\\\n  b\"suffix", "b'\\xff'",
                         "r##\"a\"#b\"##", "c\"\\u{1F600}\"", "'\xc3\xa9'", "-7i32"}) {
    EXPECT_TRUE(fuzz::lit::valid(ok) && fuzz::lexes_as_literal(ok)) << ok;
  }
  for (const char* bad : {"", "-", "0x", "0b12", "1e", "1..2", "'\\x80'", "c\"\\0\"", "\"\\u{D800}\"", "r#\"a\"",
                          "b\"\xc3\xa9\"", "'\n'", "\"\r\"", "x\"a\"", "-\"a\"", "1 "}) {
    EXPECT_FALSE(fuzz::lit::valid(bad)) << bad;
  }
}

// The text form of token runs: a space after each token, joint punctuation
// glued only to punctuation that keeps it joint and opens no comment.
TEST(FuzzCheck, TokenRunTexts) {
  // Validity here does not require parentheses: `a ` passes, though a result that takes a run also
  // demands a parenthesised group.
  for (const char* ok : {"a ", "r#a :: b ", "( [ { } ] ) ", "-> => ..= ", "1 1.5e3f64 'x' \"\\\"\" ", "br#\"a\"# b'x' "}) {
    EXPECT_TRUE(fuzz::run::valid(ok)) << ok;
  }
  // Runs are stricter than single literals: `-1 ` and `c"x" ` fail here, while a signed number and
  // a C string pass the literal check. `a  b ` fails on its doubled space, and `( ] ` on
  // mismatched delimiters.
  for (const char* bad : {"", "a", "a  b ", "( ", ") ", "( ] ", "r#self ", "'a ", "c\"x\" ", "-1 ", "# [ ", "#[ ",
                          "// ", "/* ", "-- ", "+' ", "+a ", "1.foo ", "\"a ", "\xc3\xa9 "}) {
    EXPECT_FALSE(fuzz::run::valid(bad)) << bad;
  }
}

TEST(FuzzCheck, MarkersMakeInvisibleGroupsThatNestWithTheOthers) {
  auto ts = fuzz::lex_marked("a \xe2\x9f\xa6 b ( c ) \xe2\x9f\xa7");
  ASSERT_TRUE(ts);
  // Both markers count as tokens, so the opening one at index 1 has match distance 5 and closes at
  // index 6.
  ASSERT_EQ(ts->size(), 7u);
  EXPECT_TRUE((*ts)[1].is_open(syntax::Delimiter::None));
  EXPECT_EQ((*ts)[1].match, 5u);
  EXPECT_EQ(fuzz::print_marked(*ts), "a \xe2\x9f\xa6 b ( c ) \xe2\x9f\xa7");
  // In turn: a marker closing across an open parenthesis, one never closed, and a closing one with
  // no opener.
  for (const char* bad : {"\xe2\x9f\xa6 ( \xe2\x9f\xa7 )", "\xe2\x9f\xa6 a", "a \xe2\x9f\xa7"}) {
    EXPECT_FALSE(fuzz::lex_marked(bad)) << bad;
  }
}

}  // namespace

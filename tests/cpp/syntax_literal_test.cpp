/*
 * Checks the functions that read the text of a single literal: which kind it is, what string a
 * string literal stands for, and which decimal digits and suffix an integer has. Each test is a
 * table of texts and results. Malformed text is part of each table and must give Unknown or an
 * empty optional, since the functions have to cope with more than what the lexer lets through.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "syntax/literal.hpp"

namespace syntax {
namespace {

// A leading minus is taken as part of a number but not of a string, so `-3` is Int and `-"a"` is
// Unknown. `0x1f32` is Int because its f32 reads as hex digits, whereas `2f32` is Float by its
// suffix.
TEST(Literal, Classify) {
  struct Case {
    const char* text;
    LitKind want;
  };
  const Case cases[] = {
      {"\"a\"", LitKind::Str},
      {"\"a\\\"b\"suf", LitKind::Str},
      {"r\"a\"", LitKind::RawStr},
      {"r##\"a\"#\"##", LitKind::RawStr},
      {"b\"a\"", LitKind::ByteStr},
      {"br#\"a\"#", LitKind::RawByteStr},
      {"c\"a\"", LitKind::CStr},
      {"cr\"a\"", LitKind::RawCStr},
      {"'a'", LitKind::Char},
      {"'\\''", LitKind::Char},
      {"b'a'", LitKind::Byte},
      {"12", LitKind::Int},
      {"0x1f_u8", LitKind::Int},
      {"0x1f32", LitKind::Int},
      {"0b1010", LitKind::Int},
      {"-3", LitKind::Int},
      {"1.5", LitKind::Float},
      {"1.", LitKind::Float},
      {"1e3", LitKind::Float},
      {"2f32", LitKind::Float},
      {"2.5E-3_f64", LitKind::Float},
      {"-1.5", LitKind::Float},
      // not literals, or malformed ones
      {"", LitKind::Unknown},
      {"abc", LitKind::Unknown},
      {"-", LitKind::Unknown},
      {"-\"a\"", LitKind::Unknown},
      {"\"abc", LitKind::Unknown},
      {"r#\"a\"", LitKind::Unknown},
      {"\"a\"-", LitKind::Unknown},
      {"c'a'", LitKind::Unknown},
      {"0b12", LitKind::Unknown},
      {"0x", LitKind::Unknown},
      {"1e", LitKind::Unknown},
      {"1.e3", LitKind::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(classify_literal(c.text)), static_cast<int>(c.want)) << c.text;
  }
  EXPECT_TRUE(is_string_literal("r#\"x\"#"));
  EXPECT_FALSE(is_string_literal("b\"x\""));
}

// An empty optional means malformed or not a string, while an empty string is a valid result. A
// backslash at a line end swallows the newline with the blanks and newlines after it, and a raw
// CRLF is read as one newline. `\x7f` passes but `\x80` is refused, as are surrogates such as D800
// and values above 10FFFF.
TEST(Literal, StringValue) {
  struct Case {
    std::string text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"\"info\"", "info"},
      {"\"\"", ""},
      {"\"a\\nb\\rc\\td\\\\e\\0f\\'g\\\"h\"", std::string("a\nb\rc\td\\e\0f'g\"h", 15)},
      {"\"\\x41\\x7f\"", "A\x7f"},
      {"\"\\u{41}\\u{e9}\\u{65E5}\\u{1F600}\\u{1_F600}\"", "A\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
      {"\"a\\\n   \t b\"", "ab"},
      {"\"a\\\r\n  b\"", "ab"},
      {"\"a\\\n\n  b\"", "ab"},
      {"\"a\r\nb\"", "a\nb"},
      {"\"multi\nline\"", "multi\nline"},
      {"\"x\"suffix", "x"},
      {"r\"a\\n\"", "a\\n"},
      {"r#\"a\"b\"#", "a\"b"},
      {"r##\"\"#\"##", "\"#"},
      {"\"\xE6\x97\xA5\"", "\xE6\x97\xA5"},
      // malformed escapes
      {"\"\\x80\"", std::nullopt},
      {"\"\\x4\"", std::nullopt},
      {"\"\\u{110000}\"", std::nullopt},
      {"\"\\u{D800}\"", std::nullopt},
      {"\"\\u{}\"", std::nullopt},
      {"\"\\u{1234567}\"", std::nullopt},
      {"\"\\u41\"", std::nullopt},
      {"\"\\u{41\"", std::nullopt},
      {"\"\\q\"", std::nullopt},
      // other literal kinds
      {"b\"x\"", std::nullopt},
      {"c\"x\"", std::nullopt},
      {"'x'", std::nullopt},
      {"1", std::nullopt},
      {"\"unterminated", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(string_literal_value(c.text), c.want) << c.text;
  }
}

// Results are decimal text, not a machine integer, so values past 64 bits such as 2^64 come out in
// full. Underscores and leading zeros go, a minus is kept. `0xabi32` stops at the i, which is no
// hex digit, giving 10*16+11 = 171 with the suffix i32.
TEST(Literal, IntDigitsInBaseTen) {
  struct Case {
    const char* text;
    const char* digits;  // nullptr: not an integer literal
    const char* suffix;
  };
  const Case cases[] = {
      {"3", "3", ""},
      {"3u8", "3", "u8"},
      {"0x3", "3", ""},
      {"0_3", "3", ""},
      {"000", "0", ""},
      {"1__0", "10", ""},
      {"0xff_i32", "255", "i32"},
      {"-0xff_i32", "-255", "i32"},
      {"-1", "-1", ""},
      {"0xABCdef", "11259375", ""},
      {"0xabi32", "171", "i32"},
      {"0o777", "511", ""},
      {"0b1010_1010u8", "170", "u8"},
      {"18446744073709551615", "18446744073709551615", ""},
      {"18446744073709551616", "18446744073709551616", ""},
      {"0x1_0000_0000_0000_0000", "18446744073709551616", ""},
      {"0xFFFFFFFFFFFFFFFFFFFF", "1208925819614629174706175", ""},
      {"0b1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
       "633825300114114700748351602688", ""},  // 2^99
      {"1000000000", "1000000000", ""},
      {"999999999999999999", "999999999999999999", ""},
      // not integers
      {"1.0", nullptr, nullptr},
      {"1e3", nullptr, nullptr},
      {"2f32", nullptr, nullptr},
      {"0b12", nullptr, nullptr},
      {"0x", nullptr, nullptr},
      {"\"3\"", nullptr, nullptr},
      {"-", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::optional<IntDigits> d = int_literal_digits(c.text);
    if (!c.digits) {
      // The message, and with it d->base10, is evaluated only if the expectation fails, which is
      // just when d holds a value.
      EXPECT_FALSE(d.has_value()) << c.text << " gave " << d->base10;
      continue;
    }
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(d->base10, c.digits) << c.text;
    EXPECT_EQ(d->suffix, c.suffix) << c.text;
  }
}

}  // namespace
}  // namespace syntax

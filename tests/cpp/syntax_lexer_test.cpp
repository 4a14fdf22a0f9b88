/*
 * Tests the Rust lexer and the token printer, mostly by writing a token stream in a compact form,
 * one word per token, and comparing it with expected text. Separate tests look at what that form
 * leaves out: spans, match distances of groups, error positions and the exact text of quoted
 * literals. The printer is tested by lexing its output again and asking for the same tokens and
 * spacing, first on short samples, then on Rust files of the repository and on standard library
 * pages. Both file-based tests skip when they find no sources to read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "syntax/lexer.hpp"
#include "syntax/literal.hpp"
#include "tests/cpp/test_util.hpp"
#include "tools/corpus_lib.hpp"

namespace syntax {
namespace {

using testing::lex_err;
using testing::lex_ok;
using testing::tokens;

// One word per token: id(x), p(+) alone, pj(+) joint, lit(1), and the
// delimiters as themselves (invisible ones as « »).
std::string describe(const TokenStream& ts) {
  std::string out;
  for (const Token& t : ts.tokens()) {
    // `out` is empty only before the first token, since each token adds some text, so this puts
    // exactly one blank between words.
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case TokenKind::Ident: out += "id(" + t.text + ")"; break;
      case TokenKind::Literal: out += "lit(" + t.text + ")"; break;
      case TokenKind::Punct: out += std::string(t.joint() ? "pj(" : "p(") + t.punct + ")"; break;
      case TokenKind::Open:
      case TokenKind::Close: {
        // Indexed by the numeric value of the delimiter, so the order of both arrays has to follow
        // the Delimiter enum: parenthesis, bracket, brace, then the invisible one.
        static const char* const kOpen[] = {"(", "[", "{", "\xC2\xAB"};
        static const char* const kClose[] = {")", "]", "}", "\xC2\xBB"};
        out += (t.is_open() ? kOpen : kClose)[static_cast<int>(t.delim)];
        break;
      }
    }
  }
  return out;
}

// `src` is a std::string because one error case contains a NUL byte, at which a plain C string
// would end.
struct Case {
  std::string src;
  const char* want;
};

TEST(Lexer, TokenKindsTextsAndSpacing) {
  const Case cases[] = {
      // identifiers
      {"fn foo_1 _ _x", "id(fn) id(foo_1) id(_) id(_x)"},
      {"r#type r#fn r#foo", "id(r#type) id(r#fn) id(r#foo)"},
      {"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC _\xC3\xBC",
       "id(\xC3\xA9t\xC3\xA9) id(\xE6\x97\xA5\xE6\x9C\xAC) id(_\xC3\xBC)"},
      // a combining mark continues an identifier but cannot start one
      {"e\xCC\x81x", "id(e\xCC\x81x)"},
      // lifetimes versus characters
      {"'a 'static '_", "pj(') id(a) pj(') id(static) pj(') id(_)"},
      {"'r#a", "pj(') id(r#a)"},
      {"'a' '_' '\\'' '\\\\' '\"' '\\u{1F600}' '\xE6\x97\xA5'",
       "lit('a') lit('_') lit('\\'') lit('\\\\') lit('\"') lit('\\u{1F600}') lit('\xE6\x97\xA5')"},
      {"&'a T", "p(&) pj(') id(a) id(T)"},
      {"<'a,'b>", "p(<) pj(') id(a) p(,) pj(') id(b) p(>)"},
      {"'a: 'b", "pj(') id(a) p(:) pj(') id(b)"},
      {"'a\"x\"", "pj(') id(a) lit(\"x\")"},
      // strings
      {"\"a\\\"b\" \"\" \"x\\\n y\"", "lit(\"a\\\"b\") lit(\"\") lit(\"x\\\n y\")"},
      {"r\"a\\\" r#\"a\"b\"# r##\"x\"#y\"##", "lit(r\"a\\\") lit(r#\"a\"b\"#) lit(r##\"x\"#y\"##)"},
      {"b\"x\\xff\" br\"x\" br#\"x\"# b'a' b'\\''",
       "lit(b\"x\\xff\") lit(br\"x\") lit(br#\"x\"#) lit(b'a') lit(b'\\'')"},
      {"c\"x\" cr\"x\" cr#\"x\"#", "lit(c\"x\") lit(cr\"x\") lit(cr#\"x\"#)"},
      {"\"x\"suf 'c'suf", "lit(\"x\"suf) lit('c'suf)"},
      // prefixes that are only identifiers
      {"b c r br cr", "id(b) id(c) id(r) id(br) id(cr)"},
      {"k#x b#x 'a#b r#a#b r#a\"x\" 1u8'a b\"x\"suf#",
       "id(k) p(#) id(x) id(b) p(#) id(x) pj(') id(a) p(#) id(b) id(r#a) p(#) id(b) id(r#a) lit(\"x\") lit(1u8) "
       "pj(') id(a) lit(b\"x\"suf) p(#)"},
      // integers
      {"0 1_000u64 0xFF_u8 0o17 0b1010_i8 0x1f32",
       "lit(0) lit(1_000u64) lit(0xFF_u8) lit(0o17) lit(0b1010_i8) lit(0x1f32)"},
      // floats
      {"1.5 1e10 1E-3_f64 2f32 1.0e+5 1_0.0_1", "lit(1.5) lit(1e10) lit(1E-3_f64) lit(2f32) lit(1.0e+5) lit(1_0.0_1)"},
      {"1. ", "lit(1.)"},
      {"(1.)", "( lit(1.) )"},
      // a point after an integer that does not make a float
      {"1..2", "lit(1) pj(.) p(.) lit(2)"},
      {"1..=2", "lit(1) pj(.) pj(.) p(=) lit(2)"},
      {"1.foo()", "lit(1) p(.) id(foo) ( )"},
      {"1.e3", "lit(1) p(.) id(e3)"},
      {"x.0.1", "id(x) p(.) lit(0.1)"},
      // punctuation: joint when the next character is punctuation
      {"a::b", "id(a) pj(:) p(:) id(b)"},
      {"+= => ..= ->", "pj(+) p(=) pj(=) p(>) pj(.) pj(.) p(=) pj(-) p(>)"},
      {"#![x] $y ~ @ ? ; ^ %", "pj(#) p(!) [ id(x) ] p($) id(y) p(~) p(@) p(?) p(;) p(^) p(%)"},
      {"a+ =b", "id(a) p(+) p(=) id(b)"},
      {"+/*c*/+ -// c\n-", "p(+) p(+) p(-) p(-)"},
      {"&&x || !y", "pj(&) p(&) id(x) pj(|) p(|) p(!) id(y)"},
      // comments and whitespace vanish
      {"a /* x /* nested */ y */ b // c\nd", "id(a) id(b) id(d)"},
      {"a/**/b/***/c////d\ne", "id(a) id(b) id(c) id(e)"},
      {"\xEF\xBB\xBF" "a\xE2\x80\xA8" "b\xC2\x85" "c\tb\r\nd\x0b" "e\x0c", "id(a) id(b) id(c) id(b) id(d) id(e)"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(tokens(c.src)), c.want) << "source: " << c.src;
  }
}

TEST(Lexer, DocCommentsBecomeAttributes) {
  struct DocCase {
    const char* src;
    const char* shape;  // tokens with the literal shown as `lit`
    const char* value;  // the value of the doc literal, if any
  };
  const DocCase cases[] = {
      {"/// x", "p(#) [ id(doc) p(=) lit ]", " x"},
      {"///", "p(#) [ id(doc) p(=) lit ]", ""},
      {"//! x", "p(#) p(!) [ id(doc) p(=) lit ]", " x"},
      {"/** x */", "p(#) [ id(doc) p(=) lit ]", " x "},
      {"/*! x */", "p(#) p(!) [ id(doc) p(=) lit ]", " x "},
      {"/**\n * a\n */", "p(#) [ id(doc) p(=) lit ]", "\n * a\n "},
      {"/** a /* b */ c */", "p(#) [ id(doc) p(=) lit ]", " a /* b */ c "},
      {"/// \"q\" 'a' \\n \t\x01", "p(#) [ id(doc) p(=) lit ]", " \"q\" 'a' \\n \t\x01"},
      {"/// x\r\n", "p(#) [ id(doc) p(=) lit ]", " x"},
      {"/** a\r\n b\r */", "p(#) [ id(doc) p(=) lit ]", " a\n b\r "},
      {"//// x", "", nullptr},
      {"/*** x */", "", nullptr},
      {"/**/", "", nullptr},
      {"/***/", "", nullptr},
      {"// x", "", nullptr},
  };
  for (const DocCase& c : cases) {
    TokenStream ts = tokens(c.src);
    std::string shape = describe(ts);
    std::string lit;
    for (const Token& t : ts.tokens()) {
      // Keeps the last literal found, which is enough because a source in this table yields at
      // most one.
      if (t.is_literal()) lit = t.text;
    }
    // The word to replace is `lit(`, the text and `)`, which is five characters more than the
    // text. For `/// x` the text `" x"` has four characters, so nine are replaced. Without a
    // literal the search would find nothing and replace would throw, hence the guard; even an
    // empty doc comment has its two quotes as text.
    if (!lit.empty()) shape.replace(shape.find("lit("), lit.size() + 5, "lit");
    EXPECT_EQ(shape, c.shape) << "source: " << c.src;
    if (c.value) {
      EXPECT_EQ(classify_literal(lit), LitKind::Str) << lit;
      EXPECT_EQ(string_literal_value(lit), std::optional<std::string>(c.value)) << "source: " << c.src;
    }
  }
}

// The exact text of quoted literals: messages (plain) and doc comments, whose
// escapes differ in `'`, control characters and CRLF.
TEST(Lexer, QuotedTextOfMessagesAndDocComments) {
  // The length is in bytes: eleven one-byte characters and one of two bytes. The CRLF in the
  // middle is followed by a lone carriage return, which shows the difference between the styles:
  // the plain one writes `\r\n` for the pair, the doc one writes only `\n`, and both keep the lone
  // one as `\r`.
  const std::string text("a\"'\\\n\r\n\r\t\x01\x7f\xC3\xA9", 13);
  EXPECT_EQ(quote_string(text), "\"a\\\"'\\\\\\n\\r\\n\\r\\t\\x01\\x7f\xC3\xA9\"");
  EXPECT_EQ(quote_string(text, QuoteStyle::Doc), "\"a\\\"\\'\\\\\\n\\n\\r\\t\\u{1}\\u{7f}\xC3\xA9\"");
  // The explicit length is needed, since a string built from the bare pointer would end at the NUL
  // and be empty.
  EXPECT_EQ(quote_string(std::string("\0", 1)), "\"\\0\"");
  EXPECT_EQ(quote_string(std::string("\0", 1), QuoteStyle::Doc), "\"\\0\"");
  // What the lexer puts in the `doc` attribute.
  std::string lit;
  const TokenStream doc = tokens("/// 'x'\x01\r\n");
  for (const Token& t : doc.tokens()) {
    if (t.is_literal()) lit = t.text;
  }
  EXPECT_EQ(lit, "\" \\'x\\'\\u{1}\"");
}

// Columns count characters and not bytes: the three-letter name at 2:4 takes five bytes, yet `<`
// follows at 2:7. All tokens made from a doc comment share the place where it starts. Positions
// stay right after a token that contains a newline, so `+` comes out at 4:4.
TEST(Lexer, SpansAreLineAndColumnOfFirstCharacter) {
  testing::Lexed l = lex_ok(
      "/// d\n"
      "fn \xC3\xA9t\xC3\xA9<'a>(x: &'a str) -> u8 {\n"
      "    /* c */ r#\"s\n\"# +=\n"
      "}");
  EXPECT_EQ(l.debug(),
            "#@1:1 [@1:1 doc@1:1 =@1:1 \" d\"@1:1 ]@1:1 "
            "fn@2:1 \xC3\xA9t\xC3\xA9@2:4 <@2:7 '@2:8 a@2:9 >@2:10 (@2:11 x@2:12 :@2:13 &@2:15 '@2:16 a@2:17 "
            "str@2:19 )@2:22 -@2:24 >@2:25 u8@2:27 {@2:30 r#\"s\n\"#@3:13 +@4:4 =@4:5 }@5:1");
}

TEST(Lexer, GroupsCarryMatchDistancesAndSpans) {
  testing::Lexed l = lex_ok("(a [b] {}\n)");
  const TokenStream& ts = l.ts;
  ASSERT_EQ(describe(ts), "( id(a) [ id(b) ] { } )");
  // (index of Open, index of its Close)
  const std::pair<size_t, size_t> groups[] = {{0, 7}, {2, 4}, {5, 6}};
  // Both ends store the same distance, so either one leads to the other. For the outer group that
  // is 7, and next_tree gives 8, the index just past the closing parenthesis. Both ends also carry
  // the span of the opening delimiter as group span.
  for (auto [o, c] : groups) {
    EXPECT_EQ(ts[o].match, c - o);
    EXPECT_EQ(ts[c].match, c - o);
    EXPECT_EQ(ts[o].group_span, ts[o].span);
    EXPECT_EQ(ts[c].group_span, ts[o].span);
    EXPECT_EQ(ts.next_tree(o), c + 1);
  }
  // The closing delimiter still has a span of its own, here on the second line.
  EXPECT_EQ(l.at(ts[7].span), "2:1");
}

TEST(Lexer, WithoutMapEveryTokenCarriesFallback) {
  // Without a map no positions are recorded, and each token takes the span passed as the last
  // argument. The 12 tokens are four for `a (b)`, six for the doc attribute and two for the
  // lifetime.
  Result<TokenStream> r = lex("a (b) /// d\n'x", nullptr, Span{7});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 12u);
  for (const Token& t : r->tokens()) {
    EXPECT_EQ(t.span, Span{7});
    if (t.is_open() || t.is_close()) {
      EXPECT_EQ(t.group_span, Span{7});
    }
  }
  // Errors get the same fallback span.
  Result<TokenStream> e = lex("\"", nullptr, Span{7});
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().span(), Span{7});
}

// An unterminated or malformed literal is reported where it starts and not at the bad character,
// so `0b102` gives column 1. A wrong closing delimiter is reported at itself, and an unclosed one
// at the innermost group still open: in `(`, newline, ` {` that is 2:2. The last rows are valid
// sources for which lex_err gives "ok"; they mark the edges of the rules above them.
TEST(Lexer, Errors) {
  const Case cases[] = {
      {"a \"abc", "unterminated double quote string @1:3"},
      {"b\"abc\\\"", "unterminated double quote string @1:1"},
      {"x /* a /* b */", "unterminated block comment @1:3"},
      {"/*/", "unterminated block comment @1:1"},
      {"r#\"abc\"", "unterminated raw string @1:1"},
      {"r##x", "found invalid character; only `#` is allowed in raw string delimitation @1:1"},
      {"br#x", "found invalid character; only `#` is allowed in raw string delimitation @1:1"},
      {"'ab'", "character literal may only contain one codepoint @1:1"},
      {"''", "empty character literal @1:1"},
      {"'+-'", "character literal may only contain one codepoint @1:1"},
      {"x b'ab'", "character literal may only contain one codepoint @1:3"},
      {"'\\n", "unterminated character literal @1:1"},
      {"' \n'", "unterminated character literal @1:1"},
      {"b'", "unterminated character literal @1:1"},
      {"'1a", "lifetimes cannot start with a number @1:1"},
      {"a(]", "mismatched closing delimiter: `]` @1:3"},
      {"{\n  )", "mismatched closing delimiter: `)` @2:3"},
      {"x )", "unexpected closing delimiter: `)` @1:3"},
      {"(\n {", "this file contains an unclosed delimiter @2:2"},
      {"a \\ b", "unknown start of token: \\ @1:3"},
      {"`", "unknown start of token: ` @1:1"},
      {std::string("a\0", 2), "unknown start of token: \\u{0} @1:2"},
      {"\xE2\x82\xAC", "unknown start of token: \xE2\x82\xAC @1:1"},
      {"a \xCC\x81", "unknown start of token: \xCC\x81 @1:3"},
      {"a \xFF", "invalid UTF-8 in source text @1:3"},
      {"\xC3", "invalid UTF-8 in source text @1:1"},
      {"0b102", "invalid digit for a base 2 literal @1:1"},
      {"0o8", "invalid digit for a base 8 literal @1:1"},
      {"0x", "no valid digits found for number @1:1"},
      {"0b_", "no valid digits found for number @1:1"},
      {"1e", "expected at least one digit in exponent @1:1"},
      {"1.5e+_", "expected at least one digit in exponent @1:1"},
      {"0x1.5", "hexadecimal float literal is not supported @1:1"},
      {"0b1.", "binary float literal is not supported @1:1"},
      {"0b1e3", "binary float literal is not supported @1:1"},
      {"0o1E", "expected at least one digit in exponent @1:1"},
      {"x foo\"x\"", "prefix `foo` is unknown @1:3"},
      {"a'b", "prefix `a` is unknown @1:1"},
      {"c'x'", "prefix `c` is unknown @1:1"},
      {"r#self", "`self` cannot be a raw identifier @1:1"},
      {"r#_", "`_` cannot be a raw identifier @1:1"},
      {"r" + std::string(256, '#') + "\"\"",
       "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols @1:1"},
      // accepted neighbours of the errors above
      {"'a'b", "ok"},
      {"'r#a", "ok"},
      {"r#\"a\"#", "ok"},
      {"0b101 1e5 0x1f", "ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lex_err(c.src), c.want) << "source: " << c.src;
  }
}

// Printing lexes back to the same tokens with the same spacing.
void expect_round_trip(std::string_view src, const std::string& label) {
  // No map is needed, since printing changes the whitespace and positions could not match anyway.
  Result<TokenStream> first = lex(src, nullptr);
  ASSERT_TRUE(first.ok()) << label << ": " << first.error().message();
  std::string printed = to_string(*first);
  Result<TokenStream> second = lex(printed, nullptr);
  ASSERT_TRUE(second.ok()) << label << ": printed text does not lex: " << second.error().message() << "\n"
                           << printed;
  // The compact form holds kinds, texts, delimiters and joint marks, so a printer that glued or
  // split operators would show here.
  EXPECT_EQ(describe(*second), describe(*first)) << label;
}

TEST(Lexer, PrintedTextLexesBackToTheSameTokens) {
  // Several samples depend on the blanks being kept. In `- -1` the first `-` stands alone; printed
  // as `--1` it would come back joint.
  const char* sources[] = {
      "fn f<'a, T: ?Sized + 'a>(x: &'a mut T) -> impl Fn() -> u8 where T: Copy { x.0.1; 1..=2; a::<b>::c }",
      "/// doc \"q\" \\\n//! inner\n#[attr] /** outer */ /*! inner */ struct S;",
      "let s = r##\"a\"#b\"##; let b = br\"x\"; let c = c\"x\\0\"; let ch = '\\''; b'\\\\'; 'r#a: loop {}",
      "x = 1. ; y = 1.foo(); z = 0xffu8 + 1e-3f64 - -1; a+=b; c<<=d; e>>f; g&&h||!i; $x #y @z ~w",
      "m!{ ( [ { } ] ) } +/*c*/+ -//c\n-",
  };
  int n = 0;
  for (const char* s : sources) expect_round_trip(s, "source " + std::to_string(n++));
}

TEST(Lexer, RoundTripOverRepositoryRustSources) {
  namespace fs = std::filesystem;
  // Goes up three levels, from the file to `tests/cpp`, to `tests` and to the root. The path is
  // the one the compiler was given, so if that was relative, the test finds its sources only from
  // a matching working directory.
  fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path();
  size_t files = 0;
  for (const fs::path& dir : {root / "src", root / "tests"}) {
    // Iterating over a directory that does not exist would throw.
    if (!fs::exists(dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.path().extension() != ".rs") continue;
      std::ifstream in(e.path());
      std::stringstream buf;
      buf << in.rdbuf();
      expect_round_trip(buf.str(), e.path().string());
      ++files;
    }
  }
  if (files == 0) GTEST_SKIP() << "no Rust sources under " << root;
}

// The standard library sources shipped with the toolchain's documentation:
// every file lexes, and its printed tokens lex back to the same tokens with
// the same spacing; every literal the lexer makes is classified.
TEST(Lexer, RoundTripOverStandardLibrarySources) {
  std::string root = corpus::default_root();
  if (root.empty()) GTEST_SKIP() << "no rendered standard library sources found (rust-docs not installed)";
  size_t files = 0, failures = 0;
  for (const auto& page : corpus::source_pages(root)) {
    std::optional<std::string> html = corpus::read_file(page);
    std::optional<std::string> src = html ? corpus::decode_source_page(*html) : std::nullopt;
    // Pages that cannot be read or decoded are passed over and not counted; the count at the end
    // guards against passing over too many.
    if (!src) continue;
    ++files;
    Result<TokenStream> first = lex(*src, nullptr);
    if (!first) {
      ADD_FAILURE() << corpus::relative_name(page, root) << ": " << first.error().message();
      // Stops at the eleventh failure, so that one general mistake does not report every page.
      if (++failures > 10) break;
      continue;
    }
    for (const Token& t : first->tokens()) {
      if (t.is_literal() && classify_literal(t.text) == LitKind::Unknown) {
        ADD_FAILURE() << corpus::relative_name(page, root) << ": literal not classified: " << t.text;
        // Adds to the same count but does not stop the loop by itself; the limit is looked at only
        // where lexing or printing fails.
        ++failures;
      }
    }
    Result<TokenStream> second = lex(to_string(*first), nullptr);
    bool same = second && second->same_as(*first);
    // Compares spacing on top of same_as, so that `+ =` and `+=` count as different. The loop does
    // not run when the second lex failed, and it ends at the first difference.
    for (size_t i = 0; same && i < first->size(); ++i) same = (*first)[i].spacing == (*second)[i].spacing;
    if (!same) {
      ADD_FAILURE() << corpus::relative_name(page, root) << ": printed tokens differ";
      if (++failures > 10) break;
    }
  }
  // Keeps the test from passing without having read much. After an early stop in the loop this
  // check may fail as well.
  EXPECT_GT(files, 100u);
}

TEST(Printer, SpacingInvisibleGroupsAndCommentOpeners) {
  TokenStream ts;
  ts.push_op("::", Span{});
  ts.push_ident("a", Span{});
  // The returned index has to be handed to close_group; what is pushed in between becomes the
  // content of the group. The printer gives an invisible group no text, so only `'b` appears for
  // it.
  size_t g = ts.open_group(Delimiter::None, Span{});
  ts.push_punct('\'', Spacing::Joint, Span{});
  ts.push_ident("b", Span{});
  ts.close_group(g);
  // A joint `/` before `/` or `*` must not print as a comment opener.
  ts.push_punct('/', Spacing::Joint, Span{});
  ts.push_punct('/', Spacing::Joint, Span{});
  ts.push_punct('*', Spacing::Alone, Span{});
  ts.push_group(Delimiter::Brace, Span{}, TokenStream());
  EXPECT_EQ(to_string(ts), ":: a 'b / / * { }");
  EXPECT_EQ(to_string(TokenStream()), "");
}

TEST(Lexer, DeepNestingNeedsNoRecursion) {
  constexpr size_t kDepth = 200000;
  // A lexer that used one call per open group would need 200,000 nested calls here.
  std::string src(kDepth, '(');
  src += "x";
  src.append(kDepth, ')');
  Result<TokenStream> r = lex(src, nullptr);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 2 * kDepth + 1);
  // The outermost pair spans the whole stream: 200,000 opening tokens, the `x` and 200,000 closing
  // ones put the last token at index 400,000.
  EXPECT_EQ((*r)[0].match, 2 * kDepth);
  EXPECT_EQ(r->next_tree(0), r->size());
  std::string printed = to_string(*r);
  // The 400,001 tokens are one character each, and the 400,000 gaps between them are one blank
  // each, which makes 800,001.
  EXPECT_EQ(printed.size(), 4 * kDepth + 1);
  EXPECT_EQ(lex_err(std::string(kDepth, '[')), "this file contains an unclosed delimiter @1:200000");
}

}  // namespace
}  // namespace syntax

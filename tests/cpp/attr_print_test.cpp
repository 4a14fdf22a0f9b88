// Token output of the argument model: levels, targets, fields, the warning
// block, and the independence of copies.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/attr/args.hpp"
#include "syntax/lexer.hpp"
#include "syntax/literal.hpp"
#include "syntax/parse.hpp"

namespace morvane::attr {
namespace {

using syntax::SourceMap;
using syntax::Span;
using syntax::Token;
using syntax::TokenKind;
using syntax::TokenStream;

// Each token as `text@col` (`@cs` for the call-site span; all input is on one
// line); joint punctuation is glued to what follows.
std::string dump(const TokenStream& ts, const SourceMap& map) {
  std::string out;
  // Starts true so that the first token gets no space before it.
  bool glue = true;
  for (const Token& t : ts.tokens()) {
    if (!glue) out += " ";
    // Indexed by the numeric value of the delimiter, so the characters have to stay in the enum's
    // order: parenthesis, bracket, brace.
    static const char kOpen[] = "([{", kClose[] = ")]}";
    if (t.kind == TokenKind::Open) {
      out += kOpen[static_cast<int>(t.delim)];
    } else if (t.kind == TokenKind::Close) {
      out += kClose[static_cast<int>(t.delim)];
    } else if (t.kind == TokenKind::Punct) {
      out += t.punct;
    } else {
      out += t.text;
    }
    // The call-site check comes before the map lookup, so a stream made only of call-site tokens
    // can be dumped with an empty map. Columns count from 1.
    out += t.span == Span::call_site() ? std::string("@cs") : "@" + std::to_string(map.get(t.span).col);
    // Only joint punctuation suppresses the next space: a path separator prints as `:@11:@12
    // Lvl@13`, its first colon joint and its second not.
    glue = t.kind == TokenKind::Punct && t.joint();
  }
  return out;
}

// Lexes and parses in the constructor, where gtest's ASSERT macros cannot be used. After a failure
// the test is marked failed but goes on with default `args`, so tests assert that an optional is
// set before they dereference it.
struct Parsed {
  SourceMap map;
  TokenStream ts;
  InstrumentArgs args;
  explicit Parsed(const std::string& src) {
    auto lexed = syntax::lex(src, &map);
    EXPECT_TRUE(lexed.ok()) << src;
    if (lexed) ts = *lexed;
    auto r = syntax::parse_all(ts, InstrumentArgs::parse);
    EXPECT_TRUE(r.ok()) << src << ": " << (r.ok() ? "" : r.error().message());
    if (r) args = std::move(*r);
  }
};

TEST(AttrPrint, Levels) {
  SourceMap none;
  const std::pair<Level::Case, const char*> named[] = {
      {Level::Trace, "TRACE"}, {Level::Debug, "DEBUG"}, {Level::Info, "INFO"},
      {Level::Warn, "WARN"},   {Level::Error, "ERROR"},
  };
  for (auto [c, name] : named) {
    TokenStream out;
    Level(c).print_tokens(out);
    EXPECT_EQ(dump(out, none), std::string(":@cs:@cs morvane@cs :@cs:@cs Level@cs :@cs:@cs ") + name + "@cs");
  }

  // A path prints as written, with its own spans and nothing added.
  Parsed p("level = my::Lvl");
  ASSERT_TRUE(p.args.given_level);
  TokenStream out;
  // A token already in the stream shows that printing appends, and that no `::morvane::Level`
  // prefix slips in before the written path.
  out.push_ident("before", Span::call_site());
  p.args.level().print_tokens(out);
  EXPECT_EQ(dump(out, p.map), "before@cs my@9 :@11:@12 Lvl@13");
}

TEST(AttrPrint, LevelQuestions) {
  InstrumentArgs none;
  EXPECT_EQ(none.level().kind(), Level::Info);
  Parsed given("level = \"warn\"");
  EXPECT_EQ(given.args.level().kind(), Level::Warn);

  EventArgs plain;
  // Two different defaults show that the fallback is the caller's argument, unlike
  // `InstrumentArgs::level()`, which takes none and falls back to Info.
  EXPECT_EQ(plain.level(Level::Error).kind(), Level::Error);
  EXPECT_EQ(plain.level(Level::Trace).kind(), Level::Trace);
  EventArgs warn;
  warn.given_level = Level::Warn;
  EXPECT_EQ(warn.level(Level::Error).kind(), Level::Warn);

  Parsed path("err(level = a::B)");
  ASSERT_TRUE(path.args.err_options);
  // The default passed here must lose to the path given in the list.
  Level l = path.args.err_options->level(Level::Error);
  ASSERT_EQ(l.kind(), Level::Path);
  TokenStream out;
  l.print_tokens(out);
  EXPECT_EQ(dump(out, path.map), "a@13 :@14:@15 B@16");
}

TEST(AttrPrint, Target) {
  SourceMap none;
  EXPECT_EQ(dump(InstrumentArgs().target(), none), "module_path@cs !@cs (@cs )@cs");

  struct Case {
    const char* src;
    const char* printed;
  };
  // Literals have to come out as spelled: the escape stays a backslash and an `n`, and the raw
  // string keeps its hashes.
  const Case cases[] = {
      {"target = my_mod", "my_mod@10"},
      {"target = \"a::b\\n\"", "\"a::b\\n\"@10"},
      {"target = r#\"x\"#", "r#\"x\"#@10"},
      {"target = r#type", "r#type@10"},
  };
  for (const Case& c : cases) {
    Parsed p(c.src);
    EXPECT_EQ(dump(p.args.target(), p.map), c.printed) << c.src;
    // A fresh stream each time; the value is not consumed.
    EXPECT_EQ(dump(p.args.target(), p.map), c.printed) << c.src;
  }

  // `name2` is no known argument. It is passed over without failing the parse, and the literal
  // before it still becomes the span name.
  Parsed name("\"span\" name2");
  ASSERT_TRUE(name.args.span_name);
  TokenStream out;
  name.args.span_name->print_tokens(out);
  EXPECT_EQ(dump(out, name.map), "\"span\"@1");
}

TEST(AttrPrint, Fields) {
  struct Case {
    const char* src;
    const char* printed;
  };
  // A bare name gets `Empty` as its value. A `?` or `%` stays before a name without a value but
  // moves onto the value if there is one: in `?a = b` the name prints at 9, then a call-site `=`
  // and `?`, then `b` at 13. Written dots and commas keep their own columns; sigils, braces and
  // `=` are call-site tokens.
  const Case cases[] = {
      {"fields()", ""},
      {"fields(a)", "a@8 =@cs :@cs:@cs morvane@cs :@cs:@cs field@cs :@cs:@cs Empty@cs"},
      {"fields(?a, %b)", "?@cs a@9 ,@10 %@cs b@13"},
      {"fields(a = ?b)", "a@8 =@cs ?@cs b@13"},
      {"fields(?a = b)", "a@9 =@cs ?@cs b@13"},
      {"fields(%a = 1)", "a@9 =@cs %@cs 1@13"},
      {"fields(a.b.c = 1)", "a@8 .@9 b@10 .@11 c@12 =@cs 1@16"},
      {"fields({\"x\"} = 1)", "{@cs \"x\"@9 }@cs =@cs 1@16"},
      {"fields({x})", "{@cs x@9 }@cs =@cs :@cs:@cs morvane@cs :@cs:@cs field@cs :@cs:@cs Empty@cs"},
      {"fields(a, b,)",
       "a@8 =@cs :@cs:@cs morvane@cs :@cs:@cs field@cs :@cs:@cs Empty@cs ,@9 "
       "b@11 =@cs :@cs:@cs morvane@cs :@cs:@cs field@cs :@cs:@cs Empty@cs ,@12"},
      {"fields(x = f(a, b))", "x@8 =@cs f@12 (@13 a@14 ,@15 b@17 )@18"},
  };
  for (const Case& c : cases) {
    Parsed p(c.src);
    // Holds for `fields()` too: an empty list is still present, and prints nothing.
    ASSERT_TRUE(p.args.fields) << c.src;
    TokenStream out;
    p.args.fields->print_tokens(out);
    EXPECT_EQ(dump(out, p.map), c.printed) << c.src;
  }
}

// Rewriting the fields of a copy leaves the source of the copy unchanged;
// the copy keeps the warnings in order.
TEST(AttrPrint, CopiesAreDeep) {
  Parsed p("fields(a = x) foo skip(s) err(level = l::L) (g)");
  InstrumentArgs copy = p.args.clone();
  ASSERT_TRUE(copy.fields);
  Field& f = copy.fields->entries[0].field;
  ASSERT_TRUE(f.value);
  // The identifier may sit below wrapper nodes of the expression tree, so the loop follows first
  // children down to a leaf. The assertion after it confirms that this is `x` before it is edited.
  syntax::Node* leaf = &*f.value;
  while (!leaf->is_leaf() && !leaf->kids.empty()) leaf = &leaf->kids[0];
  ASSERT_TRUE(leaf->is_leaf() && leaf->tok.is_ident("x"));
  // Only the text changes. The span stays, so the copy prints `y` at the column of `x`, 12.
  leaf->tok.text = "y";

  // Printed after the edit, so a node shared between the two would show up here as `y`.
  TokenStream orig;
  p.args.fields->print_tokens(orig);
  EXPECT_EQ(dump(orig, p.map), "a@8 =@cs x@12");
  TokenStream changed;
  copy.fields->print_tokens(changed);
  EXPECT_EQ(dump(changed, p.map), "a@8 =@cs y@12");

  ASSERT_EQ(copy.input_warnings.size(), 2u);
  // The two unrecognised trees are `foo` at column 15 and `(g)` at column 45.
  EXPECT_EQ(p.map.get(copy.input_warnings[0].span()).col, 15u);
  EXPECT_EQ(p.map.get(copy.input_warnings[1].span()).col, 45u);
  // The key has a call-site span while the parsed `s` has one from the input, so the lookup has to
  // match without regard to spans.
  EXPECT_EQ(copy.skipped_params.count(Token::ident("s", Span::call_site())), 1u);
  ASSERT_TRUE(copy.err_options && copy.err_options->given_level);
  EXPECT_EQ(copy.err_options->given_level->kind(), Level::Path);
}

// The block of deprecation warnings, compared token by token with the Rust
// text it stands for, and every token of a warning spanned at its input.
TEST(AttrPrint, WarningBlock) {
  SourceMap none;
  // With no warnings the result is still a pair of braces, not an empty stream.
  TokenStream empty = InstrumentArgs().warnings();
  EXPECT_EQ(dump(empty, none), "{@cs }@cs");

  // Each unrecognised tree warns separately: `foo`, `=`, `1` and `(x, y)`, the last counting once
  // as a whole group. `level = 2` between them is read normally.
  Parsed p("foo = 1 level = 2 (x, y)");
  ASSERT_EQ(p.args.input_warnings.size(), 4u);
  const std::string note =
      "found unrecognized input, expected one of: `name`, string literal, `target`, `parent`, `follows_from`, "
      "`level`, `skip`, `skip_all`, `fields`, `err`, `ret`, `,`";
  ASSERT_EQ(note.size(), 159u);
  // Every warning has its own braces, so the constant of the same name can be declared four times
  // in one block.
  const std::string one =
      "#[warn(deprecated)] { #[deprecated(since = \"not actually deprecated\", note = \"" + note +
      "\")] const MORVANE_INSTRUMENT_WARNING: () = (); let _ = MORVANE_INSTRUMENT_WARNING; }";
  // Lexed without a source map, since this comparison is about the tokens only; spans are checked
  // separately below.
  auto expected = syntax::lex("{" + one + one + one + one + "}", nullptr);
  ASSERT_TRUE(expected.ok());

  TokenStream block = p.args.warnings();
  EXPECT_TRUE(block.same_as(*expected)) << syntax::to_string(block);
  ASSERT_EQ(block.size(), expected->size());
  // The same tokens again: the warnings stay in place.
  EXPECT_TRUE(p.args.warnings().same_as(block));

  const auto& toks = block.tokens();
  // The outer braces belong to no single warning, hence the call site.
  EXPECT_EQ(toks.front().span, Span::call_site());
  EXPECT_EQ(toks.back().span, Span::call_site());
  // Leaves out the two outer braces and splits the rest evenly, as all four warnings have the same
  // text. One is 36 tokens long, so warning 0 covers indices 1 to 36 and warning 1 starts at 37.
  const size_t per = (toks.size() - 2) / 4;
  // Columns of the four trees in the input; the jump from 7 to 19 is the recognised `level = 2`.
  const uint32_t cols[] = {1, 5, 7, 19};
  for (size_t w = 0; w < 4; ++w) {
    for (size_t i = 1 + w * per; i < 1 + (w + 1) * per; ++i) {
      const Token& t = toks[i];
      EXPECT_EQ(p.map.get(t.span).col, cols[w]) << "warning " << w << " token " << i;
      if (t.kind == TokenKind::Open || t.kind == TokenKind::Close) {
        // The span of the whole group has to point at the input as well, not just those of its
        // delimiters.
        EXPECT_EQ(t.group_span, t.span);
      }
      if (t.kind == TokenKind::Punct) {
        EXPECT_FALSE(t.joint()) << "token " << i;
      }
      // Picks out the note; the `since` text does not contain this word. Its decoded value is
      // compared, and the first character shows that it is an ordinary string literal, not a raw
      // one.
      if (t.is_literal() && t.text.find("found") != std::string::npos) {
        EXPECT_EQ(syntax::string_literal_value(t.text), note);
        EXPECT_EQ(t.text[0], '"');
      }
    }
  }
}

}  // namespace
}  // namespace morvane::attr

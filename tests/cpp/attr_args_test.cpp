// The argument list of the attribute: what each list parses into, and the
// exact message and position of each refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "src/attr/args.hpp"
#include "syntax/lexer.hpp"
#include "syntax/parse.hpp"

namespace morvane::attr {
namespace {

using syntax::SourceMap;
using syntax::Span;
using syntax::TokenStream;

// Runs attribute argument lists through the lexer and InstrumentArgs::parse and compares the
// outcome, written out as one string, with a table. ArgsRun does the run and keeps the source map;
// its error() gives either the text built by describe or the message with its position, so one
// comparison covers a whole outcome. The small text helpers feed describe, and their exact spacing
// and order are part of the expected strings. The remaining tests look at warning messages, at
// token streams built by hand and at is_level on its own.
std::string where(const SourceMap& map, Span s) {
  // The call-site span belongs to no place in the source, so it gets a word that no table entry
  // can mistake for a column.
  if (s == Span::call_site()) return "call_site";
  auto lc = map.get(s);
  return std::to_string(lc.line) + ":" + std::to_string(lc.col);
}

// Tokens joined by single blanks, none after joint punctuation.
std::string text(const syntax::Node& n) {
  TokenStream ts = n.to_tokens();
  std::string out;
  // Starts true so that no blank comes before the first token. Later it is true only after joint
  // punctuation: `my::L` prints as `my :: L`, because the first colon is joint and the second is
  // not.
  bool glue = true;
  for (const syntax::Token& t : ts.tokens()) {
    if (!glue) out += " ";
    // Indexed by the numeric value of the delimiter, so the characters must keep the order of the
    // enumerators. Delimiter::None has no character here and is tested before each lookup.
    static const char kOpen[] = "([{", kClose[] = ")]}";
    switch (t.kind) {
      case syntax::TokenKind::Open:
        if (t.delim != syntax::Delimiter::None) out += kOpen[static_cast<int>(t.delim)];
        break;
      case syntax::TokenKind::Close:
        if (t.delim != syntax::Delimiter::None) out += kClose[static_cast<int>(t.delim)];
        break;
      case syntax::TokenKind::Punct:
        out += t.punct;
        break;
      default:
        out += t.text;
    }
    glue = t.kind == syntax::TokenKind::Punct && t.joint();
  }
  return out;
}

std::string level_text(const Level& l) {
  static const char* kNames[] = {"Trace", "Debug", "Info", "Warn", "Error"};
  // A path has no entry in kNames and must return before the lookup. The names have to stay in the
  // order of the Level kinds, since kind() is the index.
  if (l.kind() == Level::Path) return "path(" + text(*l.path()) + ")";
  return kNames[l.kind()];
}

// The level comes first and the format mode second, with `-` for a missing level. So `err(level =
// 2, Display)` prints `(Debug,Display)`, where `Debug` is the level, and plain `err` prints
// `(-,Default)`.
std::string event_text(const EventArgs& e) {
  static const char* kModes[] = {"Default", "Display", "Debug"};
  return "(" + (e.given_level ? level_text(*e.given_level) : std::string("-")) + "," +
         kModes[static_cast<int>(e.format_mode)] + ")";
}

// The marker is printed before the name wherever it stood in the source, as a Field has a single
// kind. That is why `?a = %b` is expected as `%a=b`: the marker on the value wins and the one on
// the name is gone.
std::string field_text(const Field& f) {
  std::string s;
  if (f.kind == FieldKind::Debug) s += "?";
  if (f.kind == FieldKind::Display) s += "%";
  if (f.name.kind() == FieldName::Kind::Braced) {
    // The expression goes through text and gets its blanks, so `{x.y}` prints as `{x . y}`, while
    // the dotted name `a.b` below prints without any.
    s += "{" + text(f.name.expr()) + "}";
  } else {
    for (size_t i = 0; i < f.name.idents().size(); ++i) s += (i ? "." : "") + f.name.idents()[i].text;
    // Names and dots are stored apart, and a dotted name must have one dot fewer than names:
    // `self.x` has two names and one dot. Checking it here covers every unbraced field that the
    // tables print.
    EXPECT_EQ(f.name.dots().size() + 1, f.name.idents().size());
  }
  if (f.value) s += "=" + text(*f.value);
  return s;
}

// A compact description of every part that differs from its default, with
// the positions of the warnings.
std::string describe(const InstrumentArgs& a, const SourceMap& map) {
  // Parts are added in the fixed order of these tests, not in source order: `parent = p, target =
  // t` gives `target=t parent=p`. Expected strings must follow the same order.
  std::vector<std::string> parts;
  if (a.given_level) parts.push_back("level=" + level_text(*a.given_level));
  if (a.span_name) parts.push_back("name=" + a.span_name->token().text);
  if (a.given_target) parts.push_back("target=" + a.given_target->token().text);
  if (a.parent) parts.push_back("parent=" + text(*a.parent));
  if (a.follows_from) parts.push_back("follows_from=" + text(*a.follows_from));
  // An empty set prints nothing, so `skip() skip()` is described as an empty string, the same as
  // no `skip` at all.
  if (!a.skipped_params.empty()) {
    std::vector<std::string> names;
    for (const auto& t : a.skipped_params) names.push_back(t.text);
    // Sorted by text, so that the result does not depend on the order in which the container is
    // walked: `skip(self, type, r#fn, a,)` gives `a,r#fn,self,type`.
    std::sort(names.begin(), names.end());
    std::string s = "skip=";
    for (size_t i = 0; i < names.size(); ++i) s += (i ? "," : "") + names[i];
    parts.push_back(s);
  }
  if (a.skip_all) parts.push_back("skip_all");
  // Unlike `skip`, an empty list is shown: `fields()` gives `fields=[]`, which keeps it apart from
  // an absent option.
  if (a.fields) {
    std::string s = "fields=[";
    for (size_t i = 0; i < a.fields->entries.size(); ++i) {
      const auto& e = a.fields->entries[i];
      // The comma is printed from the entry that holds it, not as a separator, so a trailing one
      // shows: `fields(a,)` gives `[a,]` and `fields(a)` would give `[a]`.
      s += (i ? " " : "") + field_text(e.field) + (e.comma ? "," : "");
    }
    parts.push_back(s + "]");
  }
  if (a.err_options) parts.push_back("err" + event_text(*a.err_options));
  if (a.ret_options) parts.push_back("ret" + event_text(*a.ret_options));
  if (!a.input_warnings.empty()) {
    std::string s = "warn@";
    for (size_t i = 0; i < a.input_warnings.size(); ++i) {
      // Drops the leading `1:` and keeps the column, so `1:12` becomes `12`. This holds only for
      // sources of a single line and for warnings that have a place in it.
      s += (i ? "," : "") + where(map, a.input_warnings[i].span()).substr(2);
    }
    parts.push_back(s);
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? " " : "") + parts[i];
  return out;
}

// Parses `src` as a whole argument list, leftovers refused.
struct ArgsRun {
  // Filled by the lexer in the constructor and read again by error(), which needs it to turn spans
  // into lines and columns.
  SourceMap map;
  TokenStream ts;
  // Empty until the constructor has the tokens, then filled once; error() relies on that.
  std::optional<Result<InstrumentArgs>> result;
  explicit ArgsRun(const std::string& src) {
    auto lexed = syntax::lex(src, &map);
    // A lexer failure marks the test as failed but does not stop it: `ts` stays empty and the
    // parser still runs, so `result` holds something for error() to read.
    EXPECT_TRUE(lexed.ok()) << src;
    if (lexed) ts = *lexed;
    result.emplace(syntax::parse_all(ts, InstrumentArgs::parse));
  }
  std::string error() {
    // Success is also returned as text, under its own prefix. A list that should have been refused
    // then shows what it parsed into, and error() is not asked for on a result that has none.
    if (result->ok()) return "parsed: " + describe(result->value(), map);
    return result->error().message() + " @" + where(map, result->error().span());
  }
};

// A source list and the text describe must give for it. An empty `parsed` means that nothing
// differs from the defaults and no warning was raised.
struct ParseCase {
  const char* src;
  const char* parsed;
};

// Positions in `parsed` are columns on line 1.
const ParseCase kParsed[] = {
    {"", ""},
    {", , ,", ""},
    // Commas are optional, and leading, trailing and repeated ones are passed over.
    {"level = 2 target = t name = n", "level=Debug name=n target=t"},
    {", level = 2, target = t,, name = n,", "level=Debug name=n target=t"},
    {"\"span\"", "name=\"span\""},
    {"target = t, parent = p", "target=t parent=p"},
    {"parent = p, target = t", "target=t parent=p"},
    {"parent = a.b(c, d), follows_from = [x, y]", "parent=a . b ( c , d ) follows_from=[ x , y ]"},
    {"skip() skip(a)", "skip=a"},
    {"skip() skip()", ""},
    {"skip() skip_all", "skip_all"},
    {"skip(self, type, r#fn, a,)", "skip=a,r#fn,self,type"},
    // A repeated `err` or `ret` replaces the earlier one whole.
    {"err(Debug) err", "err(-,Default)"},
    {"ret ret(Display)", "ret(-,Display)"},
    // Unrecognised token trees: one warning each, a group counting as one.
    {"foo", "warn@1"},
    {"foo = 1", "warn@1,5,7"},
    {"a::b", "warn@1,2,3,4"},
    {"(a, b) [x] {y}", "warn@1,8,12"},
    {"skipall Skip_all SKIP_ALL", "warn@1,9,18"},
    {"r#name = \"x\"", "name=\"x\" warn@1,8"},
    {"true", "warn@1"},
    {"b\"x\" 'c' 1", "warn@1,6,10"},
    {"skip_all = true", "skip_all warn@10,12"},
    {"skip_all(a)", "skip_all warn@9"},
    {"err = \"x\"", "name=\"x\" err(-,Default) warn@5"},
    {"target = my::module", "target=my warn@12,13,14"},
    {"name = a::b", "name=a warn@9,10,11"},
    {"parent = a b", "parent=a warn@12"},
    {"parent = a, b", "parent=a warn@13"},
    {"level = 3, foo, level2", "level=Info warn@12,17"},
    // Levels: names in any ASCII case, raw strings, numbers in any base.
    {"level = \"Info\"", "level=Info"},
    {"level = \"INFO\"", "level=Info"},
    {"level = r\"info\"", "level=Info"},
    {"level = r#\"tRaCe\"#", "level=Trace"},
    {"level = \"debug\"", "level=Debug"},
    {"level = \"warn\"", "level=Warn"},
    {"level = \"error\"", "level=Error"},
    {"level = 1", "level=Trace"},
    {"level = 3u8", "level=Info"},
    {"level = 0x3", "level=Info"},
    {"level = 0_3", "level=Info"},
    {"level = 0b101", "level=Error"},
    {"level = 0o4", "level=Warn"},
    {"level = Level::WARN", "level=path(Level :: WARN)"},
    {"level = foo()", "level=path(foo) warn@12"},
    // Names and targets.
    {"name = r#type", "name=r#type"},
    {"name = n target = \"a::b\"", "name=n target=\"a::b\""},
    // Fields.
    {"fields()", "fields=[]"},
    {"fields(a,)", "fields=[a,]"},
    {"fields(self.x = 1, type)", "fields=[self.x=1, type]"},
    {"fields(r#fn.b.c = 1)", "fields=[r#fn.b.c=1]"},
    {"fields({\"s\"} = 1)", "fields=[{\"s\"}=1]"},
    {"fields({x.y})", "fields=[{x . y}]"},
    {"fields(?a = %b)", "fields=[%a=b]"},
    {"fields(%a = b)", "fields=[%a=b]"},
    {"fields(?a = b, a = ?b, %a = ?b)", "fields=[?a=b, ?a=b, ?a=b]"},
    {"fields(?a, %b, c)", "fields=[?a, %b, c]"},
    {"fields(a = f(x, y), b)", "fields=[a=f ( x , y ), b]"},
    // Event options.
    {"err", "err(-,Default)"},
    {"err()", "err(-,Default)"},
    {"err(,)", "err(-,Default)"},
    {"err(Debug)", "err(-,Debug)"},
    {"err(, Debug)", "err(-,Debug)"},
    {"err(level = 2, Display)", "err(Debug,Display)"},
    {"err(Display, level = 2)", "err(Debug,Display)"},
    {"err(level = 2,)", "err(Debug,Default)"},
    {"ret(level = my::L)", "ret(path(my :: L),Default)"},
    {"err[Debug]", "err(-,Default) warn@4"},
    {"level = \"warn\", name = \"n\", target = \"t\", skip(a, self), fields(x = 1), err(Display), ret(level = 1)",
     "level=Warn name=\"n\" target=\"t\" skip=a,self fields=[x=1] err(-,Display) ret(Trace,Default)"},
};

TEST(AttrArgs, Parses) {
  for (const ParseCase& c : kParsed) {
    ArgsRun run(c.src);
    // No separate check for success is needed: a refusal yields its message without the `parsed: `
    // prefix, so it cannot match and appears in the failure output.
    EXPECT_EQ(run.error(), std::string("parsed: ") + c.parsed) << c.src;
  }
}

// The caret counts columns of the source as the lexer sees it, where an escaped quote is one
// character. In the first row of the table the second string starts at column 5, so `^` follows
// four blanks even though the two literals do not line up on screen.
struct ErrorCase {
  const char* src;
  // A `^` under the offending token, or "" for the call-site span.
  const char* at;
  const char* message;
};

// Given for a value that was read but names no level, such as `6` or `"verbose"`. The tests
// compare whole strings, so this text must equal the parser's to the letter.
constexpr const char* kVerbosity =
    "unknown verbosity level, expected one of \"trace\", \"debug\", \"info\", \"warn\", or \"error\", or a number 1-5";
// Given for a token that cannot begin a level at all, such as `1.0`, `'c'` or `true`, and placed
// at that token.
constexpr const char* kLevelValue = "expected one of: string literal, integer literal, identifier";
// Mode names are matched with their case, unlike level names in strings: `err(debug)` is refused,
// while `level = "INFO"` is accepted.
constexpr const char* kMode = "unknown event formatting mode, expected either `Debug` or `Display`";

// A refused level value has already been consumed, so the error lands on the token behind it:
// `level = 6 ,` reports the comma at column 11. Those rows carry a further token for this reason;
// `level = "information"` has none and reports the call site.
const ErrorCase kErrors[] = {
    // Repeated and conflicting options, refused at their first token.
    {"\"a\" \"b\"",
     "    ^", "expected only a single `name` argument"},
    {"name = a \"b\"",
     "         ^", "expected only a single `name` argument"},
    {"\"b\" name = a",
     "    ^", "expected only a single `name` argument"},
    {"name = a, name",
     "          ^", "expected only a single `name` argument"},
    {"target = a target = b",
     "           ^", "expected only a single `target` argument"},
    {"parent = p, parent = q",
     "            ^", "expected only a single `parent` argument"},
    {"target = t, parent = p, parent = q",
     "                        ^", "expected only a single `parent` argument"},
    {"follows_from = a, follows_from = b",
     "                  ^", "expected only a single `follows_from` argument"},
    {"foo, level = 1, level = 2",
     "                ^", "expected only a single `level` argument"},
    {"skip(a) skip()",
     "        ^", "expected only a single `skip` argument"},
    {"skip_all skip()",
     "         ^", "expected either `skip` or `skip_all` argument"},
    {"skip_all skip(a)",
     "         ^", "expected either `skip` or `skip_all` argument"},
    {"skip(a) skip_all",
     "        ^", "expected either `skip` or `skip_all` argument"},
    {"skip_all, skip_all",
     "          ^", "expected only a single `skip_all` argument"},
    {"fields() fields(a)",
     "         ^", "expected only a single `fields` argument"},
    // `=` after `name`, `target`, `parent`, `follows_from`.
    {"name",
     "", "expected `=`"},
    {"target",
     "", "expected `=`"},
    {"name \"x\"",
     "     ^", "expected `=`"},
    {"follows_from (x)",
     "             ^", "expected `=`"},
    {"parent =",
     "", "unexpected end of input, expected an expression"},
    // `skip`.
    {"skip",
     "", "unexpected end of input, expected parentheses"},
    {"skip [a]",
     "     ^", "expected parentheses"},
    {"skip(,)",
     "     ^", "expected ident"},
    {"skip(a,,b)",
     "       ^", "expected ident"},
    {"skip(a b)",
     "       ^", "expected `,`"},
    {"skip(1)",
     "     ^", "expected ident"},
    {"skip(a, b, a)",
     "           ^", "tried to skip the same field twice"},
    {"skip(a, a, 1)",
     "           ^", "expected ident"},
    // Levels.
    {"level",
     "", "expected `=`"},
    {"level 3",
     "      ^", "expected `=`"},
    {"level =",
     "", "unexpected end of input, expected one of: string literal, integer literal, identifier"},
    {"level = \"information\"",
     "", nullptr},
    {"level = \"verbose\", skip(x)",
     "                 ^", kVerbosity},
    {"level = \" info\" name = n",
     "                ^", kVerbosity},
    {"level = 0 ,",
     "          ^", kVerbosity},
    {"level = 6 ,",
     "          ^", kVerbosity},
    {"level = 18446744073709551616 ,",
     "                             ^", kVerbosity},
    {"level = - 1 ,",
     "            ^", kVerbosity},
    {"level = 1.0",
     "        ^", kLevelValue},
    {"level = 'c'",
     "        ^", kLevelValue},
    {"level = true",
     "        ^", kLevelValue},
    {"level = ::a",
     "        ^", kLevelValue},
    {"level = self::a",
     "        ^", kLevelValue},
    {"level = crate::a",
     "        ^", kLevelValue},
    {"level = Self",
     "        ^", kLevelValue},
    // Names and targets.
    {"name = self",
     "       ^", "expected identifier, found keyword `self`"},
    {"target = type",
     "         ^", "expected identifier, found keyword `type`"},
    {"name = ,",
     "       ^", "expected identifier"},
    {"name = (a)",
     "       ^", "expected identifier"},
    // A literal that is not a string is refused where it stands.
    {"name = 1 x",
     "       ^", "expected identifier"},
    {"name = true",
     "       ^", "expected identifier"},
    {"target = b\"x\"",
     "         ^", "expected identifier"},
    // Fields.
    {"fields",
     "", "unexpected end of input, expected parentheses"},
    {"fields [a]",
     "       ^", "expected parentheses"},
    {"fields(,)",
     "       ^", "expected ident"},
    {"fields(a,,b)",
     "         ^", "expected ident"},
    {"fields(a b)",
     "         ^", "expected `,`"},
    {"fields(a. = 1)",
     "          ^", "expected ident"},
    {"fields(? % a)",
     "         ^", "expected ident"},
    {"fields({})",
     "        ^", "unexpected end of input, expected an expression"},
    {"fields({a b} = 1)",
     "          ^", "unexpected token, expected `}`"},
    {"fields(a = )",
     "           ^", "unexpected end of input, expected an expression"},
    {"fields(a.)",
     "         ^", "unexpected end of input, expected ident"},
    // Event options.
    {"err(debug)",
     "    ^", kMode},
    {"ret(Level)",
     "    ^", kMode},
    {"err(Debug, Display)",
     "           ^", "expected only a single format argument"},
    {"err(Debug,)",
     "          ^", "unexpected end of input, expected only a single format argument"},
    {"err(Debug Display)",
     "          ^", "expected `,` or `)`"},
    {"err(self)",
     "    ^", "expected `,` or `)`"},
    {"err(1)",
     "    ^", "expected `,` or `)`"},
    {"err(level = foo())",
     "               ^", "expected `,` or `)`"},
    {"err(level)",
     "         ^", "expected `=`"},
    {"err(level =)",
     "           ^", "unexpected end of input, expected one of: string literal, integer literal, identifier"},
    {"err(level = 1, level = 2)",
     "               ^", "expected only a single `level` argument"},
    {"err(level = \"verbose\")",
     "                     ^", nullptr},
    {"err(level = 1, Debug, x)",
     "                    ^", "unexpected token, expected `)`"},
    {"err(Debug, level = 3, x)",
     "                    ^", "unexpected token, expected `)`"},
    // The list's own error wins over a remainder inside a group.
    {"err(Debug, level = 3, x) level = 1 level = 2",
     "                                   ^", "expected only a single `level` argument"},
    // The first remainder decides.
    {"fields({a b}) ret(Debug, level = 1, x)",
     "          ^", "unexpected token, expected `}`"},
};

TEST(AttrArgs, Errors) {
  for (const ErrorCase& c : kErrors) {
    ArgsRun run(c.src);
    std::string pos = "call_site";
    // The pointer difference counts from zero and columns from one: with four blanks before the
    // caret it is 4, giving `1:5`. Without a caret the call-site word stays.
    if (const char* caret = std::strchr(c.at, '^')) pos = "1:" + std::to_string(caret - c.at + 1);
    // A null message stands for the verbosity message with the end-of-input
    // prefix (at the call site, or at the closing parenthesis).
    std::string msg = c.message ? c.message : std::string("unexpected end of input, ") + kVerbosity;
    // Message and position are compared together. A list that parses after all yields a text
    // starting with `parsed: ` and fails here too.
    EXPECT_EQ(run.error(), msg + " @" + pos) << c.src;
  }
}

// Every warning carries the message of the top-level lookahead.
TEST(AttrArgs, WarningMessage) {
  // An identifier, a group and a lone `=`, none of which can start an option.
  ArgsRun run("foo (x) =");
  ASSERT_TRUE(run.result->ok()) << run.error();
  const auto& w = run.result->value().input_warnings;
  // Fixes the count before the loop, which would pass without checking anything if there were no
  // warnings.
  ASSERT_EQ(w.size(), 3u);
  for (const auto& e : w) {
    EXPECT_EQ(e.message(),
              "expected one of: `name`, string literal, `target`, `parent`, `follows_from`, `level`, `skip`, "
              "`skip_all`, `fields`, `err`, `ret`, `,`");
    // The length of the text above, so the two have to be changed together.
    EXPECT_EQ(e.message().size(), 133u);
  }
}

// Tokens wrapped in a group without delimiters (as a macro_rules expansion
// hands them over) are read as if the group were not there.
TEST(AttrArgs, InvisibleGroups) {
  auto wrapped = [](TokenStream& ts, auto&& inner) {
    // The index returned by open_group is what close_group needs, so whatever `inner` pushes must
    // come between the two calls. Span 90 lies outside the 1 to 8 used for the tokens, which makes
    // an error placed at a group easy to tell from one placed at its content.
    size_t g = ts.open_group(syntax::Delimiter::None, Span{90});
    inner(ts);
    ts.close_group(g);
  };
  // The pushes below spell `skip_all level = 4 name = "n" foo`, with invisible groups around
  // `skip_all`, `4`, `"n"` and `foo`. This covers an option name, two values and an unrecognised
  // token.
  TokenStream ts;
  wrapped(ts, [](TokenStream& t) { t.push_ident("skip_all", Span{1}); });
  ts.push_ident("level", Span{2});
  ts.push_punct('=', syntax::Spacing::Alone, Span{3});
  wrapped(ts, [](TokenStream& t) { t.push_literal("4", Span{4}); });
  ts.push_ident("name", Span{5});
  ts.push_punct('=', syntax::Spacing::Alone, Span{6});
  wrapped(ts, [](TokenStream& t) { t.push_literal("\"n\"", Span{7}); });
  wrapped(ts, [](TokenStream& t) { t.push_ident("foo", Span{8}); });
  auto r = syntax::parse_all(ts, InstrumentArgs::parse);
  // Stops here on failure, since the lines below read the parsed value.
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(r->skip_all);
  ASSERT_TRUE(r->given_level);
  // The literal `4` was found inside its group and mapped to the fourth level.
  EXPECT_EQ(r->given_level->kind(), Level::Warn);
  ASSERT_TRUE(r->span_name);
  // The token keeps its source text, quotes included.
  EXPECT_EQ(r->span_name->token().text, "\"n\"");
  ASSERT_EQ(r->input_warnings.size(), 1u);
  // Only `foo` is unrecognised, and the warning sits on the token itself, not on the group with
  // span 90 around it.
  EXPECT_EQ(r->input_warnings[0].span(), Span{8});
}

TEST(AttrArgs, IsLevel) {
  struct Case {
    const char* lit;
    uint64_t level;
    bool expected;
  };
  // The literal is compared by value: `0x5` equals 5, and the suffix of `1_u64` is ignored. The
  // range 1 to 5 plays no part, as `0` matches 0. The long number is 2 to the power of 64, one
  // more than uint64_t can hold, and must not match 0 by wrapping around. A sign, a fraction or
  // quotes rule out a match with 1.
  const Case cases[] = {
      {"3", 3, true},     {"3", 2, false},        {"0x5", 5, true}, {"1_u64", 1, true},
      {"-1", 1, false},   {"0", 0, true},         {"2i8", 2, true}, {"18446744073709551616", 0, false},
      {"1.0", 1, false},  {"\"1\"", 1, false},
  };
  for (const Case& c : cases) {
    // The token is made straight from the text without the lexer, which lets `-1` be tested as one
    // literal.
    EXPECT_EQ(is_level(syntax::Token::literal(c.lit, Span::call_site()), c.level), c.expected) << c.lit;
  }
}

}  // namespace
}  // namespace morvane::attr

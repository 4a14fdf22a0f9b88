// The argument list handed over by a declarative macro: `#[instrument($a)]`
// with `$a:expr` wraps the whole list (or one argument of it) in an invisible
// group of several tokens, which the argument parser reads as if the group
// were not there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/attr/args.hpp"
#include "syntax/parse.hpp"
#include "tests/cpp/syntax_case_util.hpp"

namespace morvane::attr {
namespace {

using syntax::SourceMap;
using syntax::TokenStream;

struct Parsed {
  SourceMap map;
  TokenStream ts;
  syntax::Result<InstrumentArgs> args = syntax::Error(syntax::Span::call_site(), "not run");
  std::string at(syntax::Span s) const {
    auto lc = map.get(s);
    return std::to_string(lc.line) + ":" + std::to_string(lc.col);
  }
};

// Lexes `src` (`⟦` `⟧` mark an invisible group) and parses it as the whole
// argument list.
Parsed parse(const std::string& src) {
  Parsed p;
  auto lexed = syntax::cases::lex_case(src, p.map);
  EXPECT_TRUE(lexed.ok()) << src;
  if (!lexed) return p;
  p.ts = std::move(*lexed);
  p.args = syntax::parse_all(p.ts, InstrumentArgs::parse);
  return p;
}

TEST(AttrFragment, WholeListInOneGroup) {
  Parsed p = parse("⟦level = 3⟧");
  ASSERT_EQ(p.ts[0].delim, syntax::Delimiter::None);
  ASSERT_TRUE(p.args.ok()) << p.args.error().message();
  ASSERT_TRUE(p.args->given_level);
  EXPECT_EQ(p.args->given_level->kind(), Level::Info);
  EXPECT_TRUE(p.args->input_warnings.empty());
}

// Each row: the list, and the level, skip_all, name and warning count read.
TEST(AttrFragment, ArgumentsAcrossGroups) {
  struct Row {
    const char* src;
    Level::Case level;
    bool skip_all;
    const char* name;  // "" when none
    size_t warnings;
  };
  const Row rows[] = {
      {"⟦level = 3, skip_all⟧", Level::Info, true, "", 0},
      {"⟦level = \"warn\"⟧, ⟦name = \"n\"⟧", Level::Warn, false, "\"n\"", 0},
      // A group inside a group, and a group that ends inside an argument.
      {"⟦level = ⟦5⟧⟧", Level::Error, false, "", 0},
      {"⟦skip_all, level =⟧ 2", Level::Debug, true, "", 0},
      {"⟦\"span\"⟧ ⟦level = my::LEVEL⟧", Level::Path, false, "\"span\"", 0},
      // A group that ends with a list: its closing delimiter is no input to
      // warn about.
      {"⟦skip(a)⟧ level = 1", Level::Trace, false, "", 0},
      {"⟦fields(a = 1)⟧, ⟦err(Debug)⟧, ⟦follows_from = [a]⟧, level = 1", Level::Trace, false, "", 0},
      // An unrecognised tree beside the group is passed over with a warning.
      {"foo ⟦level = 1⟧", Level::Trace, false, "", 1},
      // Inside the group only the unrecognised tree is dropped, a token or
      // a group with visible delimiters.
      {"⟦foo level = 1⟧", Level::Trace, false, "", 1},
      {"⟦foo (x, skip_all) level = 1, skip_all⟧", Level::Trace, true, "", 2},
      {"⟦level = 1 ⟦foo⟧ skip_all⟧", Level::Trace, true, "", 1},
      {"⟦⟦foo⟧ level = 1⟧ skip_all", Level::Trace, true, "", 1},
      // Empty groups (a fragment that matched nothing) hold no argument.
      {"⟦⟧ level = 1", Level::Trace, false, "", 0},
      {"⟦level = 1, ⟦⟧⟧ ⟦⟧", Level::Trace, false, "", 0},
      {"⟦⟦⟧ ⟦⟧ level = 1⟧", Level::Trace, false, "", 0},
      {"⟦⟦⟧⟧ level = 1 ⟦⟧", Level::Trace, false, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.src);
    Parsed p = parse(row.src);
    ASSERT_TRUE(p.args.ok()) << p.args.error().message() << " @" << p.at(p.args.error().span());
    ASSERT_TRUE(p.args->given_level);
    EXPECT_EQ(p.args->given_level->kind(), row.level);
    EXPECT_EQ(p.args->skip_all, row.skip_all);
    EXPECT_EQ(p.args->span_name ? p.args->span_name->token().text : "", row.name);
    EXPECT_EQ(p.args->input_warnings.size(), row.warnings);
  }
}

// The warning for an unrecognised tree is placed at it, inside the group as
// outside.
TEST(AttrFragment, WarningsAtTheUnrecognisedTree) {
  Parsed p = parse("⟦foo level = 1 (x)⟧ bar ⟦⟧");
  ASSERT_TRUE(p.args.ok()) << p.args.error().message();
  std::vector<std::string> at;
  for (const syntax::Error& w : p.args->input_warnings) at.push_back(p.at(w.span()));
  EXPECT_EQ(at, (std::vector<std::string>{"1:4", "1:18", "1:25"}));
}

// Lists inside a group: skip, fields and the options of err and ret.
TEST(AttrFragment, ListsInsideGroup) {
  Parsed p = parse("⟦skip(a, b), fields(x = 1), err(level = \"info\"), ret⟧");
  ASSERT_TRUE(p.args.ok()) << p.args.error().message() << " @" << p.at(p.args.error().span());
  EXPECT_EQ(p.args->skipped_params.size(), 2u);
  ASSERT_TRUE(p.args->fields);
  EXPECT_EQ(p.args->fields->entries.size(), 1u);
  ASSERT_TRUE(p.args->err_options);
  ASSERT_TRUE(p.args->err_options->given_level);
  EXPECT_EQ(p.args->err_options->given_level->kind(), Level::Info);
  EXPECT_TRUE(p.args->ret_options);
}

// Errors land where they would without the group: a closing invisible
// delimiter is no token to place an error at.
TEST(AttrFragment, ErrorsInsideGroup) {
  struct Row {
    const char* src;
    const char* error;
  };
  const Row rows[] = {
      {"⟦level = 9⟧", "unexpected end of input, unknown verbosity level @0:0"},
      {"⟦level = 9⟧ , skip_all", "unknown verbosity level @1:17"},
      {"⟦skip_all, skip_all⟧", "expected only a single `skip_all` argument @1:14"},
      // A negative number is read through the groups around its two tokens,
      // as the written one is (`level = -1`). Columns count bytes; a mark
      // takes three.
      {"level = -1", "unexpected end of input, unknown verbosity level @0:0"},
      {"level = ⟦-1⟧", "unexpected end of input, unknown verbosity level @0:0"},
      {"level = ⟦-1⟧, skip_all", "unknown verbosity level @1:17"},
      {"level = -⟦1⟧, skip_all", "unknown verbosity level @1:17"},
      {"level = ⟦⟦-⟧ ⟦1⟧⟧ skip_all", "unknown verbosity level @1:31"},
      {"level = ⟦-⟧ x", "expected one of: string literal, integer literal, identifier @1:12"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.src);
    Parsed p = parse(row.src);
    ASSERT_FALSE(p.args.ok());
    std::string msg = p.args.error().message();
    // The verbosity message is long: compare up to its first comma.
    if (size_t c = msg.find("level,"); c != std::string::npos) msg.resize(c + 5);
    EXPECT_EQ(msg + " @" + p.at(p.args.error().span()), row.error);
  }
}

}  // namespace
}  // namespace morvane::attr

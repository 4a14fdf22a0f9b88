/*
 * Checks syntax::is_keyword from both sides: one test feeds it words that must be accepted, the
 * other near misses that must be refused. Both walk a plain table and print the word that failed,
 * so a newly reserved word has to be added to the first table and, if it stands there, dropped
 * from the second.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "syntax/parse.hpp"

namespace {

TEST(Keyword, EveryReservedWordIsAKeyword) {
  constexpr std::string_view kWords[] = {
      "_",      "abstract", "as",     "async",  "await",  "become",  "box",     "break",  "const",
      "continue", "crate",  "do",     "dyn",    "else",   "enum",    "extern",  "false",  "final",
      "fn",     "for",      "if",     "impl",   "in",     "let",     "loop",    "macro",  "match",
      "mod",    "move",     "mut",    "override", "priv", "pub",     "ref",     "return", "Self",
      "self",   "static",   "struct", "super",  "trait",  "true",    "try",     "type",   "typeof",
      "unsafe", "unsized",  "use",    "virtual", "where", "while",   "yield"};
  // EXPECT rather than ASSERT keeps the loop going, so one run names each wrong word.
  for (std::string_view w : kWords) EXPECT_TRUE(syntax::is_keyword(w)) << w;
}

TEST(Keyword, OtherIdentifiersAreNot) {
  // Same lengths and first letters as keywords, weak keywords, raw forms,
  // case variants and the empty text.
  constexpr std::string_view kOthers[] = {"", "a", "__", "at", "fo", "fns", "lets", "SELF", "Fn",
                                          "union", "auto", "macro_rules", "r#fn", "r#self", "asy",
                                          "abstracts", "continues", "overrides", "unsafe_", "x"};
  for (std::string_view w : kOthers) EXPECT_FALSE(syntax::is_keyword(w)) << w;
}

}  // namespace

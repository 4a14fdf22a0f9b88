/*
 * Checks which names a function parameter contributes to the span and whether each is recorded as
 * a plain value or through its debug form. `entries` wraps a parameter in a signature, parses it,
 * and prints what `param_names` makes of its pattern and type as a short string for the table to
 * compare. A second test checks that the names keep the positions they have in the source.
 */
#include <gtest/gtest.h>

#include <string>

#include "expand_test_util.hpp"
#include "src/expand/params.hpp"

namespace morvane::expand {
namespace {

// "name:V" or "name:D" for each entry that the one typed parameter of
// `fn f(PARAM)` gives, separated by spaces.
std::string entries(std::string_view param) {
  std::string src = "fn f(" + std::string(param) + ")";
  syntax::TokenStream ts = expand_test::lex_or_die(src, nullptr);
  auto sig = syntax::parse_all(ts, [](syntax::ParseStream& in) { return syntax::parse_signature(in); });
  // The error is returned as text, so a row that does not parse fails with a readable message.
  if (!sig.ok()) return "parse error: " + sig.error().message();
  // Only the first parameter is read, so a top-level comma in `param` would hide whatever follows
  // it.
  const syntax::Node* p = syntax::signature_parts(*sig).params.at(0);
  const syntax::Node* pat = p->find_if(syntax::is_pat_kind);
  const syntax::Node* ty = p->find_if(syntax::is_type_kind);
  std::string out;
  // The record type comes from the whole type, and `param_names` decides whether a name keeps it:
  // `x: u8` gives `x:V`, but `(a, b): (u8, u8)` gives `a:D b:D`.
  for (const auto& [ident, rt] : param_names(*pat, RecordType::parse_from_ty(*ty))) {
    if (!out.empty()) out += ' ';
    out += ident.text + (rt == RecordType::AsValue ? ":V" : ":D");
  }
  return out;
}

TEST(ExpandParams, EntriesByPatternAndType) {
  struct Case {
    const char* param;
    const char* want;
  };
  // The type is judged by how it is written: `my::String` counts as a value, while `U8` and `(u8)`
  // do not. References are looked through, so `&&u8` is a value too. With `all @ ...` only the
  // outer name is listed.
  const Case cases[] = {
      {"x: u8", "x:V"},
      {"mut x: String", "x:V"},
      {"ref x: u32", "x:V"},
      {"s: &str", "s:V"},
      {"s: &mut String", "s:V"},
      {"r: &&u8", "r:V"},
      {"r: &'a u8", "r:V"},
      {"n: std::num::NonZeroU32", "n:V"},
      {"w: Wrapping<Foo>", "w:V"},
      {"s: ::std::string::String", "s:V"},
      {"s: my::String", "s:V"},
      {"x: <T as Tr>::u8", "x:V"},
      {"c: char", "c:D"},
      {"v: Vec<u8>", "v:D"},
      {"o: Option<u8>", "o:D"},
      {"b: &[u8]", "b:D"},
      {"t: (u8, u8)", "t:D"},
      {"a: [u8; 4]", "a:D"},
      {"p: *const u8", "p:D"},
      {"d: &dyn Display", "d:D"},
      {"i: impl Display", "i:D"},
      {"s: Self", "s:D"},
      {"x: U8", "x:D"},
      {"x: (u8)", "x:D"},
      {"x: r#bool", "x:D"},
      {"x: T", "x:D"},
      {"x: fn(u8) -> u8", "x:D"},
      {"x: !", "x:D"},
      {"r#type: u8", "r#type:V"},
      {"&x: &u8", "x:V"},
      {"&mut x: &mut u8", "x:V"},
      {"&x: &Vec<u8>", "x:D"},
      {"(a, b): (u8, u8)", "a:D b:D"},
      {"Point { x, y: (a, b), .. }: Point", "x:D a:D b:D"},
      {"Point { ref mut x, z: &w }: Point", "x:D w:D"},
      {"Pair(inner): Pair<u8>", "inner:D"},
      {"all @ (a, b): (u8, u8)", "all:D"},
      {"all @ Some(a): u8", "all:V"},
      {"(&a, b): (&u8, u8)", "a:D b:D"},
      {"((a, b), c): ((u8, u8), u8)", "a:D b:D c:D"},
      {"_: u8", ""},
      {"(x): u8", ""},
      {"[a, b]: [u8; 2]", ""},
      {"(A(a) | B(a)): E", ""},
      {"(..): (u8, u8)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(entries(c.param), c.want) << c.param;
}

TEST(ExpandParams, IdentifiersKeepTheirSpans) {
  syntax::SourceMap map;
  syntax::TokenStream ts = expand_test::lex_or_die("fn f((a, &b): (u8, &u8))", &map);
  auto sig = syntax::parse_all(ts, [](syntax::ParseStream& in) { return syntax::parse_signature(in); });
  ASSERT_TRUE(sig.ok()) << sig.error().message();
  const syntax::Node* p = syntax::signature_parts(*sig).params.at(0);
  // The record type is fixed here because only the spans are checked.
  auto names = param_names(*p->find_if(syntax::is_pat_kind), RecordType::AsValue);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(map.get(names[0].first.span).col, 7u);
  // Column 11 is `b` itself; the `&` before it is at 10.
  EXPECT_EQ(map.get(names[1].first.span).col, 11u);
}

}  // namespace
}  // namespace morvane::expand

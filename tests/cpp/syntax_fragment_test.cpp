// Every place a declarative macro can put a fragment: each expression, type,
// pattern, block, lifetime, path, `let` statement and item of a sample
// function is wrapped in turn in an invisible group, as rustc hands over a
// `$e:expr`, `$t:ty`, `$p:pat`, `$b:block`, `$l:lifetime`, `$p:path`,
// `$s:stmt` or `$i:item`, and the function must still parse and print back
// the same tokens.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "syntax/lexer.hpp"
#include "syntax/parse.hpp"
#include "syntax/parser.hpp"
#include "syntax/tree.hpp"

namespace syntax {
namespace {

constexpr const char* kSample = R"(
fn sample<'a, T: Clone + 'a, const N: usize>(x: &'a mut [T; N], (p, q): (u8, i8), f: impl Fn(u8) -> u8,
          cb: fn(&[u8]) -> (u8)) -> Option<&'a T>
where
    T: PartialEq<T>,
    for<'b> &'b T: Into<u8>,
{
    #![allow(unused)]
    let mut total: u32 = 0;
    let Some(first) = x.first() else { return None };
    let v: Vec<u8> = Vec::<u8>::with_capacity(N * 2 + 1);
    'outer: for (i, item) in x.iter().enumerate() {
        if i > 3 && let Some(_) = v.get(i) {
            continue 'outer;
        }
        while total < 10 {
            total += u32::from(f(p)) as u32;
            break 'outer;
        }
    }
    let r = match q {
        -5..=-1 => 1,
        0 | 1 => 2,
        i8::MIN..=-6 => 3,
        n @ 2.. if n % 2 == 0 => { 4 }
        _ => 5,
    };
    let s = S { a: r, b: &v[1..], ..Default::default() };
    let S { a, b: [c, ..], .. } = s;
    let g = move |y: u8, z| -> u8 { y + z * 2 };
    let h = async { g(1, 2) };
    let t: (u8, [i8; 2]) = (g(1, 2), [-1, q]);
    let _ = !a.is_empty() || -t.1[0] == 1 && (p as i32) < 3;
    let _ = std::mem::size_of::<T>() << 2 >> 1;
    let w = 'blk: { if p == 0 { break 'blk 1; } 2 };
    let u = unsafe { *(&raw const total) };
    unsafe { helper(1) };
    const { assert!(N > 0) };
    let k = loop { break [0u8; 4]; };
    let &[ref m, ..] = &[1u8, 2] else { return None };
    let _: Box<dyn Fn(u8) -> u8 + Send> = Box::new(g);
    let _: *const _ = &total;
    let _: fn() -> ! = || -> ! { loop {} };
    let z = &&mut *x;
    fn helper(a: u8) -> u8 { a }
    struct Local<'c>(&'c u8);
    println!("{}", helper(w));
    Some(first)
}
)";

using K = NodeKind;

struct Site {
  size_t begin, end;  // token indices of the wrapped range
  std::string what;
};

// Whether a node may stand as a fragment of its kind where it stands.
bool wrappable(const Node& n, const Node& parent) {
  std::string_view name = node_kind_name(n.kind);
  if (is_expr_kind(n.kind) && name.starts_with("Expr")) {
    // `else` takes a block or `if`, never an expression fragment.
    return !(n.is(K::ExprIf) && parent.is(K::ExprIf));
  }
  if (is_type_kind(n.kind)) return true;
  if (is_pat_kind(n.kind) && name.starts_with("Pat") && !n.is(K::PatField)) {
    // A shorthand field names its binding itself; a typed pattern is no
    // pattern fragment.
    bool shorthand = parent.is(K::PatField) && std::none_of(parent.kids.begin(), parent.kids.end(), [](const Node& k) { return k.is_punct(':'); });
    return !shorthand && !n.is(K::PatType);
  }
  switch (n.kind) {
    case K::Block:
      // A block after `unsafe` or a label must be written in braces.
      return !parent.is(K::ExprBlock);
    case K::Lifetime:
      return true;
    case K::Path:
      // Struct literals and qualified paths take no path fragment.
      return !parent.is(K::ExprStruct) && !n.find(K::QSelf);
    case K::StmtItem:
      return true;
    default:
      return false;
  }
}

// Collects the wrappable sites of `n` (whose first token is at `at`),
// returning the index after its last token.
size_t collect(const Node& n, const Node* parent, size_t at, std::vector<Site>& out) {
  if (n.is_leaf()) return at + 1;
  if (n.is(K::Attribute) || n.is(K::Verbatim)) return at + n.to_tokens().size();
  size_t i = at;
  for (const Node& k : n.kids) i = collect(k, &n, i, out);
  if (parent && wrappable(n, *parent)) out.push_back({at, i, std::string(node_kind_name(n.kind))});
  // A `let` statement fragment holds no `;`; the `;` follows the group.
  if (n.is(K::StmtLocal)) out.push_back({at, i - 1, "StmtLocal"});
  return i;
}

TokenStream wrapped(const TokenStream& ts, size_t begin, size_t end) {
  TokenStream out;
  for (size_t i = 0; i <= ts.size(); ++i) {
    if (i == begin) {
      Token open;
      open.kind = TokenKind::Open;
      open.delim = Delimiter::None;
      open.span = open.group_span = Span{9999};
      out.append_token(open);
    }
    if (i == end) {
      Token close;
      close.kind = TokenKind::Close;
      close.delim = Delimiter::None;
      close.span = close.group_span = Span{9999};
      out.append_token(close);
    }
    if (i < ts.size()) out.append_token(ts[i]);
  }
  return out;
}

TEST(FragmentPositions, EveryNodeWrappedParsesAndPrintsBack) {
  SourceMap map;
  auto lexed = lex(kSample, &map);
  ASSERT_TRUE(lexed.ok()) << lexed.error().message();
  auto fn = parse_all(*lexed, [](ParseStream& in) { return parse_item_fn(in); });
  ASSERT_TRUE(fn.ok()) << fn.error().message();
  std::vector<Site> sites;
  ASSERT_EQ(collect(*fn, nullptr, 0, sites), lexed->size());
  ASSERT_GT(sites.size(), 300u);
  size_t failed = 0;
  for (const Site& s : sites) {
    TokenStream ts = wrapped(*lexed, s.begin, s.end);
    auto r = parse_all(ts, [](ParseStream& in) { return parse_item_fn(in); });
    std::string text;
    for (size_t i = s.begin; i < s.end && i < s.begin + 12; ++i) {
      const Token& t = (*lexed)[i];
      text += t.kind == TokenKind::Punct ? std::string(1, t.punct) : t.kind == TokenKind::Open ? "(" : t.kind == TokenKind::Close ? ")" : t.text;
      text += ' ';
    }
    if (!r.ok()) {
      auto lc = map.get(r.error().span());
      ADD_FAILURE() << s.what << " ⟦" << text << "⟧: " << r.error().message() << " @" << lc.line << ":" << lc.col;
      if (++failed > 20) break;
      continue;
    }
    EXPECT_TRUE(r->to_tokens().same_as(ts)) << s.what << " ⟦" << text << "⟧";
  }
}

// Invisible groups that match no syntax at all: every run of one to four
// trees, from every token on, of a function dense in postfix chains and
// operators. Whether or not it still parses, a parse that succeeds gives back
// every token, the group delimiters included.
TEST(FragmentPositions, MisplacedGroupsLoseNoToken) {
  auto lexed = lex("fn f() { g(a, b.c(), d.0, e.f.await, h.i::<u8>()?); let x = -a + b.c * d.e as u8; x }", nullptr);
  ASSERT_TRUE(lexed.ok());
  const TokenStream& ts = *lexed;
  size_t parsed = 0;
  for (size_t begin = 0; begin < ts.size(); ++begin) {
    if (ts[begin].kind == TokenKind::Close) continue;
    size_t end = begin;
    for (int trees = 1; trees <= 4 && end < ts.size() && ts[end].kind != TokenKind::Close; ++trees) {
      end = ts.next_tree(end);
      TokenStream w = wrapped(ts, begin, end);
      auto r = parse_all(w, [](ParseStream& in) { return parse_item_fn(in); });
      if (!r.ok()) continue;
      ++parsed;
      EXPECT_TRUE(r->to_tokens().same_as(w)) << "group around tokens " << begin << ".." << end;
    }
  }
  EXPECT_GT(parsed, 50u);
}

// A node read from inside an invisible group that `take` stepped into holds
// half of the group; dropping the unmatched delimiters makes it printable on
// its own, and leaves whole groups alone.
TEST(FragmentPositions, UnmatchedInvisibleDelimitersDropped) {
  TokenStream ts;
  size_t g = ts.open_group(Delimiter::None, Span{1});
  ts.push_ident("a", Span{2});
  ts.push_punct('=', Spacing::Alone, Span{3});
  ts.push_ident("b", Span{4});
  ts.close_group(g);
  ParseStream in(ts);
  (void)in.take();
  (void)in.take();
  auto value = parse_expr(in);
  ASSERT_TRUE(value.ok()) << value.error().message();
  EXPECT_EQ(value->to_tokens().size(), 2u);  // `b` and the group's Close
  drop_unmatched_invisible_delims(*value);
  EXPECT_EQ(debug_tree(*value), "ExprPath(Path(PathSegment(b)))");

  // The reverse: the Open kept, the Close dropped by `take`.
  ParseStream in2(ts);
  Node n(NodeKind::Verbatim);
  in2.take_into(n);
  (void)in2.take();
  (void)in2.take();
  EXPECT_TRUE(in2.is_empty());
  drop_unmatched_invisible_delims(n);
  EXPECT_EQ(debug_tree(n), "Verbatim(a)");

  // A whole group inside the node stays.
  auto whole = parse_all(ts, [](ParseStream& s) { return parse_expr(s); });
  ASSERT_TRUE(whole.ok());
  Node kept = *whole;
  drop_unmatched_invisible_delims(kept);
  EXPECT_TRUE(kept.to_tokens().same_as(ts));

  // A tree as deep as a long chain is long: `⟦a = b + b + ...⟧` read from
  // its `b` on, the group's Close at the bottom of a 200,000-deep tree.
  TokenStream chain;
  size_t cg = chain.open_group(Delimiter::None, Span{1});
  chain.push_ident("a", Span{2});
  chain.push_punct('=', Spacing::Alone, Span{3});
  chain.push_ident("b", Span{4});
  for (int i = 0; i < 200000; ++i) {
    chain.push_punct('+', Spacing::Alone, Span{5});
    chain.push_ident("b", Span{4});
  }
  chain.close_group(cg);
  ParseStream in3(chain);
  (void)in3.take();
  (void)in3.take();
  auto sum = parse_expr(in3);
  ASSERT_TRUE(sum.ok()) << sum.error().message();
  drop_unmatched_invisible_delims(*sum);
  TokenStream printed = sum->to_tokens();
  EXPECT_EQ(printed.size(), chain.size() - 4);
  EXPECT_TRUE(printed[printed.size() - 1].is_ident("b"));
}

}  // namespace
}  // namespace syntax

/*
 * Checks that tokens lose nothing when they are copied, moved or stored as leaves of a tree.
 * Sample tokens pass through move construction, move assignment and Node::push, with
 * expect_same_fields comparing results against untouched originals. The samples mix short and long
 * text, and group_open adds a token whose group fields are set, so the move operations meet
 * differing states.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "syntax/token.hpp"
#include "syntax/tree.hpp"

namespace syntax {
namespace {

// The numbers are all different (3, 4, 7, 9), so a move that swapped two of these fields would
// fail the comparison.
Token group_open() {
  Token t;
  t.kind = TokenKind::Open;
  t.delim = Delimiter::Brace;
  t.span = Span{3};
  t.group_span = Span{4};
  t.match = 7;
  t.origin = 9;
  return t;
}

void expect_same_fields(const Token& a, const Token& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.delim, b.delim);
  EXPECT_EQ(a.spacing, b.spacing);
  EXPECT_EQ(a.punct, b.punct);
  EXPECT_EQ(a.span, b.span);
  EXPECT_EQ(a.group_span, b.group_span);
  EXPECT_EQ(a.match, b.match);
  EXPECT_EQ(a.origin, b.origin);
  EXPECT_EQ(a.text, b.text);
}

TEST(Token, MovesKeepEveryField) {
  const Token samples[] = {
      Token::ident("x", Span{1}),
      Token::ident("an_identifier_longer_than_any_inline_buffer", Span{2}),
      Token::punct_char('+', Spacing::Joint, Span{5}),
      Token::literal("\"s\"", Span{6}),
      group_open(),
  };
  for (const Token& s : samples) {
    // The move needs a copy as its source, because s stays behind as the expected value.
    Token a = s;
    Token b(std::move(a));
    expect_same_fields(b, s);
    // Assigning over tokens with and without text of their own.
    for (const Token& target : {Token::ident("old_text_that_is_long_enough_for_the_heap", Span{8}),
                                Token::ident("o", Span{8}), Token::punct_char(',', Spacing::Alone, Span{8})}) {
      Token c = target;
      Token d = s;
      c = std::move(d);
      expect_same_fields(c, s);
    }
  }
}

TEST(Node, LeavesPushedByCopyAndByMoveKeepTheirTokens) {
  Node n(NodeKind::Verbatim);
  const Token id = Token::ident("name", Span{1});
  n.push(id);
  n.push(Token::punct_char(';', Spacing::Alone, Span{2}));
  Node child(NodeKind::Verbatim);
  child.push(group_open());
  n.push(std::move(child));
  ASSERT_EQ(n.kids.size(), 3u);
  EXPECT_TRUE(n.kids[0].is_leaf());
  expect_same_fields(n.kids[0].tok, id);
  EXPECT_TRUE(n.kids[1].is_punct(';'));
  EXPECT_EQ(n.kids[1].tok.span, Span{2});
  ASSERT_EQ(n.kids[2].kids.size(), 1u);
  expect_same_fields(n.kids[2].kids[0].tok, group_open());
  // Pushing an lvalue must leave the caller's token intact.
  EXPECT_EQ(id.text, "name");
}

}  // namespace
}  // namespace syntax

/*
 * Builds and compares flat token streams, keeping the relative distances that pair group
 * delimiters. Groups arise in two ways: append_token pairs delimiters through open_stack_ as they
 * arrive, while open_group hands out an index that close_group needs back. open_group leaves that
 * stack alone, so a group must be finished the way it was begun.
 */
#include "syntax/token.hpp"

namespace syntax {

void TokenStream::push_op(std::string_view op, Span s) {
  for (size_t i = 0; i < op.size(); ++i) {
    push_punct(op[i], i + 1 < op.size() ? Spacing::Joint : Spacing::Alone, s);
  }
}

void TokenStream::append_token(const Token& t) {
  toks_.push_back(t);
  // The distance goes on the stored copy, since `t` is const; that copy already counts in size(),
  // hence the - 1 below.
  Token& back = toks_.back();
  if (back.kind == TokenKind::Open) {
    open_stack_.push_back(toks_.size() - 1);
  } else if (back.kind == TokenKind::Close && !open_stack_.empty()) {
    size_t open = open_stack_.back();
    open_stack_.pop_back();
    uint32_t dist = static_cast<uint32_t>(toks_.size() - 1 - open);
    toks_[open].match = dist;
    back.match = dist;
  }
}

void TokenStream::append_token(Token&& t) {
  if (t.kind == TokenKind::Open) {
    open_stack_.push_back(toks_.size());
  } else if (t.kind == TokenKind::Close && !open_stack_.empty()) {
    size_t open = open_stack_.back();
    open_stack_.pop_back();
    // The Close is not stored yet, so size() is its future index: an Open at 2 and a size of 5
    // give 3 on both ends.
    uint32_t dist = static_cast<uint32_t>(toks_.size() - open);
    toks_[open].match = dist;
    t.match = dist;
  }
  toks_.push_back(std::move(t));
}

void TokenStream::append(const TokenStream& other) {
  // `other` is balanced, so its match distances stay valid after a copy.
  toks_.insert(toks_.end(), other.toks_.begin(), other.toks_.end());
}

void TokenStream::append(TokenStream&& other) {
  if (toks_.empty()) {
    toks_ = std::move(other.toks_);
  } else {
    toks_.insert(toks_.end(), std::make_move_iterator(other.toks_.begin()),
                 std::make_move_iterator(other.toks_.end()));
  }
  other.toks_.clear();
}

size_t TokenStream::open_group(Delimiter d, Span s) {
  Token t;
  t.kind = TokenKind::Open;
  t.delim = d;
  t.span = s;
  t.group_span = s;
  // `match` stays 0 until close_group runs; before that, next_tree would step into the group
  // instead of past it.
  toks_.push_back(std::move(t));
  return toks_.size() - 1;
}

void TokenStream::close_group(size_t open_index) {
  Token t;
  t.kind = TokenKind::Close;
  t.delim = toks_[open_index].delim;
  t.span = toks_[open_index].span;
  t.group_span = toks_[open_index].group_span;
  uint32_t dist = static_cast<uint32_t>(toks_.size() - open_index);
  t.match = dist;
  toks_[open_index].match = dist;
  toks_.push_back(std::move(t));
}

void TokenStream::push_group(Delimiter d, Span s, const TokenStream& inner) {
  size_t g = open_group(d, s);
  append(inner);
  close_group(g);
}

bool TokenStream::same_as(const TokenStream& o) const {
  if (toks_.size() != o.toks_.size()) return false;
  for (size_t i = 0; i < toks_.size(); ++i) {
    if (!toks_[i].same_as(o.toks_[i])) return false;
  }
  return true;
}

}  // namespace syntax

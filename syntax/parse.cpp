/*
 * Moves a cursor over a flat token array and copies what it consumes into syntax nodes. An Open
 * entry stores the distance to its Close, so enter_group can hand out a child stream over the
 * inside and move the parent past the group at once. A root stream and its children share one
 * Shared object, which holds the nesting depth and the first leftover-token error. Invisible
 * delimiters are stepped over when tokens are matched but mostly kept as leaves;
 * drop_unmatched_invisible_delims later removes those without a partner in the tree. Lookahead1
 * gathers failed alternatives into one message.
 */
#include "syntax/parse.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace syntax {

bool is_keyword(std::string_view text) {
  // Grouped by length, so an identifier is compared with a few words of its
  // own length at most; most identifiers are longer than any keyword.
  static constexpr std::string_view k1[] = {"_"};
  static constexpr std::string_view k2[] = {"as", "do", "fn", "if", "in"};
  static constexpr std::string_view k3[] = {"box", "dyn", "for", "let", "mod", "mut", "pub", "ref", "try", "use"};
  static constexpr std::string_view k4[] = {"else", "enum", "impl", "loop", "move",
                                            "priv", "Self", "self", "true", "type"};
  static constexpr std::string_view k5[] = {"async", "await", "break", "const", "crate", "false", "final",
                                            "macro", "match", "super", "trait", "where", "while", "yield"};
  static constexpr std::string_view k6[] = {"become", "extern", "return", "static", "struct", "typeof", "unsafe"};
  static constexpr std::string_view k7[] = {"unsized", "virtual"};
  static constexpr std::string_view k8[] = {"abstract", "continue", "override"};
  auto in = [&](const auto& words) {
    for (std::string_view w : words)
      if (w[0] == text[0] && w == text) return true;
    return false;
  };
  // Empty text ends in the default case, which keeps `in` from reading text[0] of an empty view.
  switch (text.size()) {
    case 1: return in(k1);
    case 2: return in(k2);
    case 3: return in(k3);
    case 4: return in(k4);
    case 5: return in(k5);
    case 6: return in(k6);
    case 7: return in(k7);
    case 8: return in(k8);
    default: return false;
  }
}

// A root stream owns the Shared object and keeps a raw pointer to the tokens, so `ts` must outlive
// it and stay unchanged. Its children borrow both.
ParseStream::ParseStream(const TokenStream& ts, Span scope)
    : own_shared_(new Shared()),
      shared_(own_shared_),
      toks_(ts.tokens().data()),
      pos_(0),
      end_(ts.size()),
      scope_(scope) {}

// Positions stay absolute indices into the root's array. The child uses the parent's Shared, even
// in its destructor, so the root must outlive it. Setting nested_ is what lets the destructor
// report unread tokens.
ParseStream::ParseStream(const Token* toks, size_t begin, size_t end, Span scope, Delimiter delim,
                         Shared* shared)
    : shared_(shared), toks_(toks), pos_(begin), end_(end), scope_(scope), delim_(delim), nested_(true) {}

// Ownership of Shared moves with the stream, so it is deleted once.
ParseStream::ParseStream(ParseStream&& o) noexcept
    : own_shared_(std::exchange(o.own_shared_, nullptr)),
      shared_(o.shared_),
      toks_(o.toks_),
      pos_(o.pos_),
      end_(o.end_),
      scope_(o.scope_),
      delim_(o.delim_),
      nested_(o.nested_),
      abandoned_(o.abandoned_) {
  // The moved-from stream reports nothing.
  o.abandoned_ = true;
  o.nested_ = false;
}

// Dropping a child that still has tokens is how "unexpected token" gets reported: the parser need
// not check for the end of each group. The first such error is kept and later ones are ignored. It
// lives in Shared, so it must be read before the root stream goes away.
ParseStream::~ParseStream() {
  if (nested_ && !abandoned_ && !is_empty() && !shared_->leftover) {
    const Token* t = entry(pos_);
    Span s = t->kind == TokenKind::Open ? t->group_span : t->span;
    const char* msg = delim_ == Delimiter::Parenthesis ? "unexpected token, expected `)`"
                      : delim_ == Delimiter::Bracket   ? "unexpected token, expected `]`"
                      : delim_ == Delimiter::Brace     ? "unexpected token, expected `}`"
                                                       : "unexpected token";
    shared_->leftover.emplace(s, msg);
  }
  // Null for a child or a moved-from stream, where this does nothing.
  delete own_shared_;
}

Span ParseStream::next_span() const {
  const Token* t = peek_token();
  if (!t) {
    // Only empty invisible groups remain, or nothing at all.
    if (!is_empty()) return entry(pos_)->span;
    // In a child stream this is the span of the closing delimiter, so an error at the end of a
    // group points there.
    return scope_;
  }
  return t->span;
}

bool ParseStream::peek_non_keyword_ident() const {
  const Token* t = peek_token();
  return t && t->is_ident() && !is_keyword(t->text);
}

// A lifetime is two tokens, a joint `'` and the identifier after it, and both must lie before
// end_.
bool ParseStream::peek_lifetime() const {
  size_t i = through_none(pos_, end_);
  return i + 1 < end_ && entry(i)->is_punct('\'') && entry(i)->joint() && entry(i + 1)->is_ident();
}

bool ParseStream::peek_literal() const {
  const Token* t = peek_token();
  return t && t->is_literal();
}

bool ParseStream::peek_group(Delimiter d) const {
  const Token* t = peek_tree();
  return t && t->is_open(d);
}

bool ParseStream::peek_punct_at(size_t n, char c) const {
  const Token* t = peek_tree(n);
  return t && t->is_punct(c);
}

bool ParseStream::peek_ident_at(size_t n, std::string_view text) const {
  const Token* t = peek_tree(n);
  return t && t->is_ident(text);
}

// Returns a copy of the next token and drops the invisible delimiters around it, whereas take_into
// stores them. A token must remain, as the read is not checked against end_; peek first.
Token ParseStream::take() {
  // Invisible groups are transparent here: step into them, and past the
  // closing delimiters of the groups the token ends.
  while (pos_ < end_ && entry(pos_)->is_open(Delimiter::None)) ++pos_;
  Token t = *entry(pos_);
  ++pos_;
  while (pos_ < end_ && entry(pos_)->kind == TokenKind::Close && entry(pos_)->delim == Delimiter::None) ++pos_;
  return t;
}

void ParseStream::take_into(Node& n) {
  // A match of 2 means one entry lies between Open and Close, so the group takes three entries in
  // all.
  const Token* t = entry(pos_);
  // An invisible group around exactly one token: keep it as one node.
  if (t->kind == TokenKind::Open && t->delim == Delimiter::None && t->match == 2 &&
      entry(pos_ + 1)->kind != TokenKind::Open) {
    Node g(NodeKind::NoneGroup);
    g.push(*t);
    g.push(*entry(pos_ + 1));
    g.push(*entry(pos_ + 2));
    pos_ += 3;
    n.push(std::move(g));
    return;
  }
  // A longer invisible group is transparent: its delimiters stay as leaves,
  // in order, so printing gives the same tokens back.
  while (pos_ < end_ && entry(pos_)->is_open(Delimiter::None)) n.push(*entry(pos_++));
  // Closers after the token go into the same node, though their openers may sit in another one.
  // That split is why drop_unmatched_invisible_delims pairs them across the whole tree.
  n.push(*entry(pos_++));
  while (pos_ < end_ && entry(pos_)->kind == TokenKind::Close && entry(pos_)->delim == Delimiter::None) {
    n.push(*entry(pos_++));
  }
}

// Takes one token or one whole group, invisible ones included. A group adds three children, Open,
// Verbatim body and Close, even when the body is empty. With the Open at 4 and a match of 3,
// entries 5 and 6 form the body and the cursor ends at 8.
void ParseStream::take_tree_into(Node& n) {
  const Token* t = entry(pos_);
  if (t->kind != TokenKind::Open) {
    n.push(*t);
    ++pos_;
    return;
  }
  size_t close = pos_ + t->match;
  n.push(*t);
  Node v(NodeKind::Verbatim);
  // Inner groups are copied flat, their delimiters being plain leaves of the body.
  for (size_t i = pos_ + 1; i < close; ++i) v.push(*entry(i));
  n.push(std::move(v));
  n.push(*entry(close));
  pos_ = close + 1;
}

// Leaves the stream empty, so its destructor has nothing to report.
Node ParseStream::take_rest_verbatim() {
  Node v(NodeKind::Verbatim);
  for (; pos_ < end_; ++pos_) v.push(*entry(pos_));
  return v;
}

Status ParseStream::expect_op(Node& n, std::string_view op, std::string_view display) {
  if (!peek_op(op)) return error_at_next("expected " + std::string(display));
  // Each character of the operator is a token of its own, so `->` takes two. The peek has already
  // matched them all, so nothing is consumed on failure.
  for (size_t k = 0; k < op.size(); ++k) take_into(n);
  return Status::Ok();
}

Status ParseStream::expect_punct(Node& n, char c) {
  if (!peek_punct(c)) {
    std::string msg = "expected `";
    msg.push_back(c);
    msg += "`";
    return error_at_next(msg);
  }
  take_into(n);
  return Status::Ok();
}

Status ParseStream::expect_ident(Node& n, std::string_view text) {
  // error() adds "unexpected end of input" when nothing is left, while expect_op and expect_punct
  // use error_at_next, which leaves the message as it is.
  if (!peek_ident(text)) return error("expected `" + std::string(text) + "`");
  take_into(n);
  return Status::Ok();
}

// Pushes the Open into `n` but hands the Close back in the Group, so that the contents can be
// parsed and added between them. On a mismatch neither `n` nor the cursor changes.
Result<ParseStream::Group> ParseStream::enter_group(Node& n, Delimiter d, std::string_view expected_msg) {
  const Token* t = peek_tree();
  if (!t || !t->is_open(d)) return error(expected_msg);
  size_t open = pos_;
  n.push(*t);
  // The distance is counted from pos_, so this relies on peek_tree() returning the entry at pos_
  // itself. With the Open at 4 and a match of 3, the child covers 5 and 6 and the parent goes on
  // at 8.
  size_t close = pos_ + t->match;
  pos_ = close + 1;
  Group g{ParseStream(toks_, open + 1, close, entry(close)->span, d, shared_), *entry(close)};
  // Points at the invisible closers skipped below, which are not pushed here; n_none_closes says
  // how many there are. With a count of 0 it points at whatever follows the group.
  g.after = entry(pos_);
  while (pos_ < end_ && entry(pos_)->kind == TokenKind::Close && entry(pos_)->delim == Delimiter::None) {
    ++pos_;
    ++g.n_none_closes;
  }
  return g;
}

Error ParseStream::error(std::string_view msg) const {
  // When empty invisible groups are all that remain, is_empty() is false and the message gets no
  // end-of-input prefix.
  if (peek_token() == nullptr && is_empty()) {
    return Error(scope_, "unexpected end of input, " + std::string(msg));
  }
  return Error(next_span(), std::string(msg));
}

Error ParseStream::error_at_next(std::string_view msg) const { return Error(next_span(), std::string(msg)); }

// The counter lives in Shared, so nesting counts across child streams. It goes up even when the
// limit is exceeded, which matches the unconditional decrement in the destructor. ok_ reads
// depth_, so depth_ must be declared before it.
ParseStream::DepthGuard::DepthGuard(ParseStream& in) : depth_(&in.shared().depth), ok_(++*depth_ <= kMaxParseDepth) {}
ParseStream::DepthGuard::~DepthGuard() { --*depth_; }

Error ParseStream::depth_error() const { return Error(next_span(), "nesting too deep to parse"); }

// Failed checks are remembered in the order they were tried, and error() lists them in that order.
bool Lookahead1::check(bool cond, std::string_view display) {
  if (!cond) expected_.push_back(display);
  return cond;
}

bool Lookahead1::peek_ident(std::string_view text, std::string_view display) {
  return check(in_.peek_ident(text), display);
}
bool Lookahead1::peek_punct(char c, std::string_view display) { return check(in_.peek_punct(c), display); }
bool Lookahead1::peek_op(std::string_view op, std::string_view display) { return check(in_.peek_op(op), display); }
bool Lookahead1::peek_lit_str() {
  const Token* t = in_.peek_token();
  // Byte and C strings do not count here, as is_string_literal accepts Str and RawStr alone.
  return check(t && t->is_literal() && is_string_literal(t->text), "string literal");
}
bool Lookahead1::peek_lit_int() {
  const Token* t = in_.peek_token();
  return check(t && t->is_literal() && classify_literal(t->text) == LitKind::Int, "integer literal");
}
bool Lookahead1::peek_non_keyword_ident() { return check(in_.peek_non_keyword_ident(), "identifier"); }
bool Lookahead1::peek_lifetime() { return check(in_.peek_lifetime(), "lifetime"); }
bool Lookahead1::peek_group(Delimiter d, std::string_view display) { return check(in_.peek_group(d), display); }

Error Lookahead1::error() const {
  std::string msg;
  if (expected_.empty()) {
    msg = "unexpected token";
    if (in_.is_empty()) return Error(in_.scope(), "unexpected end of input");
    return in_.error_at_next(msg);
  }
  if (expected_.size() == 1) {
    msg = "expected " + std::string(expected_[0]);
  } else if (expected_.size() == 2) {
    msg = "expected " + std::string(expected_[0]) + " or " + std::string(expected_[1]);
  } else {
    msg = "expected one of: ";
    for (size_t i = 0; i < expected_.size(); ++i) {
      if (i) msg += ", ";
      msg += expected_[i];
    }
  }
  // Going through in_.error adds the prefix at the end of input, as in "unexpected end of input,
  // expected identifier or lifetime".
  return in_.error(msg);
}

namespace {

bool is_none_delim(const Node& k) {
  return k.is_leaf() && (k.tok.kind == TokenKind::Open || k.tok.kind == TokenKind::Close) &&
         k.tok.delim == Delimiter::None;
}

// Marks the unmatched invisible delimiters of `n`'s leaves, in order:
// `open` holds the unmatched opens seen so far. Trees are as deep as a chain
// is long, so the walk keeps its own stack.
void mark_unmatched(Node& n, std::vector<Node*>& open, std::vector<Node*>& unmatched) {
  std::vector<std::pair<Node*, size_t>> stack{{&n, 0}};
  while (!stack.empty()) {
    auto& [node, i] = stack.back();
    if (i == node->kids.size()) {
      stack.pop_back();
      continue;
    }
    // The index is advanced before the emplace_back below, which may reallocate the stack and
    // invalidate `node` and `i`.
    Node& k = node->kids[i++];
    if (is_none_delim(k)) {
      if (k.tok.kind == TokenKind::Open) {
        open.push_back(&k);
      } else if (!open.empty()) {
        // A Close pairs with the latest Open still waiting, even from another node. For Close,
        // Open, Open, Close the first Close is unmatched, the last two pair up, and the first Open
        // stays in `open`.
        open.pop_back();
      } else {
        unmatched.push_back(&k);
      }
    } else if (!k.is_leaf()) {
      stack.emplace_back(&k, 0);
    }
  }
}

// Removes the marked leaves from every node of `n`. A node is filtered after
// all of its descendants (reverse preorder): filtering moves its children,
// and the marks point at leaves not yet moved.
void erase_marked(Node& n, const std::vector<Node*>& marked) {
  std::vector<Node*> nodes{&n};
  // Parents are listed before their children, so the backward loop below reaches descendants
  // first. Indexing is needed because push_back may move the list's storage.
  for (size_t j = 0; j < nodes.size(); ++j)
    for (Node& k : nodes[j]->kids)
      if (!k.is_leaf()) nodes.push_back(&k);
  for (size_t j = nodes.size(); j-- > 0;) {
    Node& node = *nodes[j];
    size_t out = 0;
    for (size_t i = 0; i < node.kids.size(); ++i) {
      Node& k = node.kids[i];
      // Marks are compared by address. Slot i has not been overwritten yet, since kept children
      // move to lower slots.
      if (is_none_delim(k) && std::binary_search(marked.begin(), marked.end(), &k)) continue;
      if (out != i) node.kids[out] = std::move(k);
      ++out;
    }
    node.kids.resize(out);
  }
}

}  // namespace

void drop_unmatched_invisible_delims(Node& n) {
  std::vector<Node*> open, unmatched;
  mark_unmatched(n, open, unmatched);
  // Opens still waiting after the walk have no Close in this tree.
  unmatched.insert(unmatched.end(), open.begin(), open.end());
  if (unmatched.empty()) return;
  // erase_marked uses a binary search, so the addresses must be sorted. The tree must not change
  // between marking and erasing, or the pointers go stale.
  std::sort(unmatched.begin(), unmatched.end());
  erase_marked(n, unmatched);
}

}  // namespace syntax

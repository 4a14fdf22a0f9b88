// The parse buffer: a cursor over one group's tokens plus a scope span.
//
// Errors at the read position land on the next token (a group: its opening
// delimiter) or, at the end of the group, on the scope span behind
// "unexpected end of input, ". A nested stream over a group's contents that is
// finished with unread tokens records "unexpected token, expected `)`" (or the
// bracket/brace form) for the whole-stream parse; the first group finished
// with leftovers decides.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/error.hpp"
#include "syntax/literal.hpp"
#include "syntax/token.hpp"
#include "syntax/tree.hpp"

namespace syntax {

// The 52 words the parser treats as keywords where an identifier is required.
bool is_keyword(std::string_view text);

// Nesting bound of the recursive-descent parser; past it the parse fails with
// an error instead of exhausting the stack. The deepest form takes about
// 1.7 KB of stack per level in an optimised build (g++ and clang at -O2,
// tests/cpp/stack_use_test.cpp), so a whole expansion at the bound stays
// within half of an 8 MiB thread stack. AddressSanitizer gives every local
// a guarded slot of its own, up to eight times the stack per level: its
// builds (sanitized tests, fuzz targets) stop earlier, within the same
// 8 MiB.
#if defined(__SANITIZE_ADDRESS__)
#define SYNTAX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SYNTAX_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef SYNTAX_ADDRESS_SANITIZER
inline constexpr int kMaxParseDepth = 512;
#else
inline constexpr int kMaxParseDepth = 2048;
#endif

// Keeps a function out of its callers. The parse functions on the road of
// real nesting dispatch to their cases through such functions, so that only
// the frame of the case taken sits on the stack between two levels.
#if defined(_MSC_VER) && !defined(__clang__)
#define SYNTAX_NOINLINE __declspec(noinline)
#else
#define SYNTAX_NOINLINE __attribute__((noinline))
#endif

// TRY_ASSIGN without a second object, for those frames: `name` refers to the
// value inside the result, which lives to the end of the enclosing scope.
#define TRY_REF_IMPL_(tmp, name, expr)     \
  auto tmp = (expr);                       \
  if (!tmp) return std::move(tmp).error(); \
  auto& name = *tmp
#define TRY_REF(name, expr) TRY_REF_IMPL_(SYNTAX_CONCAT(try_ref_, __LINE__), name, expr)

class ParseStream {
 public:
  // A whole stream; its scope span is the call-site span.
  explicit ParseStream(const TokenStream& ts, Span scope = Span::call_site());
  ParseStream(ParseStream&& other) noexcept;
  ParseStream(const ParseStream&) = delete;
  ParseStream& operator=(const ParseStream&) = delete;
  ParseStream& operator=(ParseStream&&) = delete;
  ~ParseStream();

  // --- Reading position -------------------------------------------------
  bool is_empty() const { return pos_ >= end_; }
  // The token tree n trees ahead (raw: invisible groups are not entered), or
  // null past the end.
  const Token* peek_tree(size_t n = 0) const;
  // The next token, looking into invisible groups for their first token.
  const Token* peek_token() const;
  // The token n tokens ahead as `take` reads them: invisible groups are
  // entered and left, their delimiters passed over, and a group with visible
  // delimiters counts as one; null past the end. For n = 0, peek_token.
  // A look-ahead of several tokens that tests its first one through
  // invisible groups tests the others with this.
  const Token* peek_token_at(size_t n) const;
  // Position for bounded backtracking (a few tokens, never a whole
  // expression). Restoring is only valid within this same stream.
  size_t pos() const { return pos_; }
  void reset(size_t p) { pos_ = p; }
  Span scope() const { return scope_; }
  // Span of the next token (group: opening delimiter), else the scope span.
  Span next_span() const;

  // --- Tests (consume nothing; invisible groups are looked through) -------
  bool peek_punct(char c) const;
  // A joint operator such as "::", "->", "..=", "&&": each character joint to
  // the next; the spacing of the last character is not examined.
  bool peek_op(std::string_view op) const;
  bool peek_ident() const;                       // any identifier, keyword or not
  bool peek_ident(std::string_view text) const;  // exactly this identifier
  bool peek_non_keyword_ident() const;
  bool peek_lifetime() const;  // `'` joint to an identifier
  bool peek_literal() const;
  bool peek_group(Delimiter d) const;  // raw: the next tree is such a group
  // Tests n trees ahead, raw.
  bool peek_punct_at(size_t n, char c) const;
  bool peek_ident_at(size_t n, std::string_view text) const;

  // --- Consuming ------------------------------------------------------------
  // Consumes one token that is not a group delimiter and returns it.
  // Invisible groups are transparent: the read steps into the groups the
  // token opens and past the closing delimiters of the groups it ends, and
  // their delimiters are dropped (use take_into to keep them).
  Token take();
  // Same, appending to `n`: a NoneGroup node when the token is the only one
  // of its invisible group, else a leaf, with the delimiters of the groups
  // it opens or ends as leaves before and after it.
  void take_into(Node& n);
  // Consumes the next token tree as a leaf or, for a group, as leaves of its
  // delimiters around a Verbatim node of its contents; appends it to `n`.
  void take_tree_into(Node& n);
  // Consumes every remaining tree into a Verbatim node.
  Node take_rest_verbatim();
  // Consumes the operator `op` (see peek_op) into leaves of `n`.
  Status expect_op(Node& n, std::string_view op, std::string_view display);
  // Punctuation parse: "expected `=`" at the next token or at the scope span,
  // never with the end-of-input prefix.
  Status expect_punct(Node& n, char c);
  // Identifier parse (keyword or not) into a leaf of `n`.
  Status expect_ident(Node& n, std::string_view text);

  // Group entry: consumes a group with this delimiter, appends its opening
  // delimiter leaf to `n`, and returns a stream over its contents whose scope
  // span is the closing delimiter. The caller appends the closing leaf with
  // `close_group` after parsing the contents. Like `take`, the entry also
  // steps past the closing delimiters of the invisible groups that the group
  // ends (groups the read stepped into); `close_group` appends them too.
  struct Group;
  Result<Group> enter_group(Node& n, Delimiter d, std::string_view expected_msg);

  // --- Errors -----------------------------------------------------------------
  // An error at the read position (see the file comment).
  Error error(std::string_view msg) const;
  // "expected X, found keyword `k`"-style errors at the next token, without
  // the end-of-input prefix.
  Error error_at_next(std::string_view msg) const;

  // --- Depth bound ----------------------------------------------------------
  class DepthGuard {
   public:
    explicit DepthGuard(ParseStream& in);
    ~DepthGuard();
    bool ok() const { return ok_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

   private:
    int* depth_;
    bool ok_;
  };
  Error depth_error() const;

  // Marks this nested stream as not to report leftovers (its parse is being
  // abandoned by a caller that backtracks).
  void abandon() { abandoned_ = true; }

  // Internal: the state shared by a whole-stream parse and its nested streams.
  struct Shared {
    std::optional<Error> leftover;
    int depth = 0;
  };
  Shared& shared() const { return *shared_; }

 private:
  ParseStream(const Token* toks, size_t begin, size_t end, Span scope, Delimiter delim, Shared* shared);
  const Token* entry(size_t i) const { return toks_ + i; }
  // Index of the first real token at or after i, entering invisible groups.
  size_t through_none(size_t i, size_t end) const;

  // Owned, set for a whole stream (a plain pointer: <memory> is a heavy
  // header for one that every source includes).
  Shared* own_shared_ = nullptr;
  Shared* shared_ = nullptr;
  const Token* toks_ = nullptr;
  size_t pos_ = 0;
  size_t end_ = 0;
  Span scope_;
  Delimiter delim_ = Delimiter::None;
  bool nested_ = false;
  bool abandoned_ = false;
};

struct ParseStream::Group {
  ParseStream content;
  Token close;  // the closing delimiter, for `close_group`
  // Closing delimiters of invisible groups that follow `close` and were
  // consumed with the group: [after, after + n_none_closes) of the tokens.
  const Token* after = nullptr;
  size_t n_none_closes = 0;
  // Appends the closing delimiter leaf to `n`, and those of the invisible
  // groups the group ends.
  void close_group(Node& n) {
    n.push(close);
    for (size_t i = 0; i < n_none_closes; ++i) n.push(after[i]);
  }
};

// The read-position tests the parsers call for nearly every token, inline.

inline const Token* ParseStream::peek_tree(size_t n) const {
  size_t i = pos_;
  while (n > 0 && i < end_) {
    i = entry(i)->kind == TokenKind::Open ? i + entry(i)->match + 1 : i + 1;
    --n;
  }
  return i < end_ ? entry(i) : nullptr;
}

inline size_t ParseStream::through_none(size_t i, size_t end) const {
  while (i < end && entry(i)->kind == TokenKind::Open && entry(i)->delim == Delimiter::None) ++i;
  return i;
}

inline const Token* ParseStream::peek_token() const {
  size_t i = through_none(pos_, end_);
  if (i >= end_) return nullptr;
  const Token* t = entry(i);
  // An empty invisible group: nothing real to look at.
  if (t->kind == TokenKind::Close) return nullptr;
  return t;
}

inline const Token* ParseStream::peek_token_at(size_t n) const {
  if (n == 0) return peek_token();
  size_t i = through_none(pos_, end_);
  for (; n > 0; --n) {
    if (i >= end_ || entry(i)->kind == TokenKind::Close) return nullptr;
    i += entry(i)->kind == TokenKind::Open ? entry(i)->match + 1 : 1;
    while (i < end_ && entry(i)->delim == Delimiter::None &&
           (entry(i)->kind == TokenKind::Open || entry(i)->kind == TokenKind::Close))
      ++i;
  }
  if (i >= end_ || entry(i)->kind == TokenKind::Close) return nullptr;
  return entry(i);
}

inline bool ParseStream::peek_punct(char c) const {
  const Token* t = peek_token();
  return t && t->is_punct(c);
}

inline bool ParseStream::peek_op(std::string_view op) const {
  size_t i = through_none(pos_, end_);
  for (size_t k = 0; k < op.size(); ++k, ++i) {
    if (i >= end_) return false;
    const Token* t = entry(i);
    if (!t->is_punct(op[k])) return false;
    if (k + 1 < op.size() && !t->joint()) return false;
  }
  return true;
}

inline bool ParseStream::peek_ident() const {
  const Token* t = peek_token();
  return t && t->is_ident();
}

inline bool ParseStream::peek_ident(std::string_view text) const {
  const Token* t = peek_token();
  return t && t->is_ident(text);
}

// Runs `f` over the whole stream and refuses leftovers: first the leftover a
// finished group recorded, then "unexpected token" for a tree left at the top
// level (spanned at it; a group at its whole span).
template <typename F>
auto parse_all(const TokenStream& ts, F&& f) -> decltype(f(std::declval<ParseStream&>())) {
  ParseStream in(ts, Span::call_site());
  auto r = f(in);
  if (!r) return r;
  if (in.shared().leftover) return std::move(*in.shared().leftover);
  if (!in.is_empty()) {
    const Token* t = in.peek_tree();
    return Error(t->kind == TokenKind::Open ? t->group_span : t->span, "unexpected token");
  }
  return r;
}

// One-token lookahead that collects the display texts of the alternatives it
// tried and reports them as "expected X", "expected X or Y" or
// "expected one of: X, Y, Z".
class Lookahead1 {
 public:
  explicit Lookahead1(const ParseStream& in) : in_(in) {}
  bool peek_ident(std::string_view text, std::string_view display);
  bool peek_punct(char c, std::string_view display);
  bool peek_op(std::string_view op, std::string_view display);
  bool peek_lit_str();        // "string literal"
  bool peek_lit_int();        // "integer literal"
  bool peek_non_keyword_ident();  // "identifier"
  bool peek_lifetime();       // "lifetime"
  bool peek_group(Delimiter d, std::string_view display);
  // Tests an arbitrary condition under a display text.
  bool check(bool cond, std::string_view display);
  Error error() const;

 private:
  const ParseStream& in_;
  std::vector<std::string_view> expected_;
};

// A custom keyword: a type of its own with the keyword's text, its display
// text, a peek test, and a parse that steps over it.
#define SYNTAX_CUSTOM_KEYWORD(name)                                                   \
  struct name {                                                                       \
    static constexpr std::string_view text = #name;                                   \
    static constexpr std::string_view display = "`" #name "`";                        \
    ::syntax::Span span;                                                              \
    static bool peek(const ::syntax::ParseStream& in) { return in.peek_ident(text); } \
    static ::syntax::Result<name> parse(::syntax::ParseStream& in) {                  \
      if (!in.peek_ident(text)) return in.error("expected " + std::string(display));  \
      return name{in.take().span};                                                    \
    }                                                                                 \
  }

// Removes the invisible-group delimiter leaves of `n` whose partner is not in
// `n`. A node read from inside an invisible group that `take` stepped into
// (the group's Open dropped) holds the group's Close, or the reverse; such a
// node printed on its own would not be balanced. Call it before emitting
// such a node apart from the tree it was read with.
void drop_unmatched_invisible_delims(Node& n);

}  // namespace syntax

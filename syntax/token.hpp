// Token model: spans, tokens and flat token streams.
//
// A token stream is one flat vector. A delimited group is an `Open` entry, its
// contents, and a `Close` entry; both delimiter entries store the distance to
// their partner, so skipping a group is O(1) and nothing here recurses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace syntax {

// Opaque source position. The value is an index into a table kept by whoever
// created the tokens (the Rust side of the bridge, or a SourceMap for tests);
// 0 is reserved for the call-site span of the macro invocation.
struct Span {
  uint32_t id = 0;
  static constexpr Span call_site() { return Span{0}; }
  friend constexpr bool operator==(Span a, Span b) { return a.id == b.id; }
};

enum class TokenKind : uint8_t { Ident, Punct, Literal, Open, Close };
enum class Delimiter : uint8_t { Parenthesis, Bracket, Brace, None };
enum class Spacing : uint8_t { Alone, Joint };

// Origin of a token copied unchanged from the macro's input: its index in the
// decoded input. Tokens made here carry kNoOrigin.
inline constexpr uint32_t kNoOrigin = UINT32_MAX;
// Origin of an empty group made here that stands for a run of input tokens
// put in later. No input token has it: an input holds fewer than
// kNoOrigin tokens.
inline constexpr uint32_t kBodyMark = kNoOrigin - 1;

struct Token {
  TokenKind kind = TokenKind::Punct;
  Delimiter delim = Delimiter::None;   // Open and Close only
  Spacing spacing = Spacing::Alone;    // Punct only
  char punct = 0;                      // Punct only: the one character
  // Ident, Punct, Literal: the token's span. Open: the opening delimiter's
  // span. Close: the closing delimiter's span.
  Span span;
  // Open and Close: the span of the whole group.
  Span group_span;
  // Open: index distance to the matching Close. Close: distance back to Open.
  uint32_t match = 0;
  uint32_t origin = kNoOrigin;
  // Ident: its text, `r#` kept for raw identifiers. Literal: the text exactly
  // as written, a leading `-` possible. Empty otherwise.
  std::string text;

  Token() = default;
  Token(const Token&) = default;
  Token& operator=(const Token&) = default;
  // Moves leave an empty text alone: moving even an empty std::string copies
  // its inline buffer, and most tokens (punctuation, delimiters) have none.
  // The text is move-constructed, not assigned after an empty one: far less
  // code, which compilers then inline into every loop that moves tokens.
  Token(Token&& o) noexcept
      : kind(o.kind), delim(o.delim), spacing(o.spacing), punct(o.punct), span(o.span),
        group_span(o.group_span), match(o.match), origin(o.origin),
        text(o.text.empty() ? std::string() : std::move(o.text)) {}
  Token& operator=(Token&& o) noexcept {
    kind = o.kind;
    delim = o.delim;
    spacing = o.spacing;
    punct = o.punct;
    span = o.span;
    group_span = o.group_span;
    match = o.match;
    origin = o.origin;
    if (o.text.empty()) {
      text.clear();
    } else {
      text = std::move(o.text);
    }
    return *this;
  }

  bool is_ident() const { return kind == TokenKind::Ident; }
  bool is_ident(std::string_view t) const { return kind == TokenKind::Ident && text == t; }
  bool is_punct(char c) const { return kind == TokenKind::Punct && punct == c; }
  bool is_literal() const { return kind == TokenKind::Literal; }
  bool is_open() const { return kind == TokenKind::Open; }
  bool is_open(Delimiter d) const { return kind == TokenKind::Open && delim == d; }
  bool is_close() const { return kind == TokenKind::Close; }
  bool is_raw_ident() const { return is_ident() && text.size() > 2 && text[0] == 'r' && text[1] == '#'; }
  bool joint() const { return spacing == Spacing::Joint; }

  // Span-insensitive equality of one token: kind, delimiter, text and
  // punctuation character; spans, spacing and origins are ignored.
  bool same_as(const Token& o) const {
    return kind == o.kind && delim == o.delim && punct == o.punct && text == o.text;
  }

  static Token ident(std::string text, Span s) {
    Token t;
    t.kind = TokenKind::Ident;
    t.span = s;
    t.text = std::move(text);
    return t;
  }
  static Token punct_char(char c, Spacing sp, Span s) {
    Token t;
    t.kind = TokenKind::Punct;
    t.punct = c;
    t.spacing = sp;
    t.span = s;
    return t;
  }
  static Token literal(std::string text, Span s) {
    Token t;
    t.kind = TokenKind::Literal;
    t.span = s;
    t.text = std::move(text);
    return t;
  }
};

// A flat sequence of token trees.
class TokenStream {
 public:
  TokenStream() = default;

  const std::vector<Token>& tokens() const { return toks_; }
  std::vector<Token>& mutable_tokens() { return toks_; }
  size_t size() const { return toks_.size(); }
  bool empty() const { return toks_.empty(); }
  const Token& operator[](size_t i) const { return toks_[i]; }

  void push_ident(std::string text, Span s) { toks_.push_back(Token::ident(std::move(text), s)); }
  void push_punct(char c, Spacing sp, Span s) { toks_.push_back(Token::punct_char(c, sp, s)); }
  void push_literal(std::string text, Span s) { toks_.push_back(Token::literal(std::move(text), s)); }
  // Pushes a multi-character operator such as "::" or "=>": every character but
  // the last joint, the last alone.
  void push_op(std::string_view op, Span s);
  // Appends one token as is. Group delimiters pushed this way must be balanced;
  // `append_token` fixes up `match` of a Close against its Open.
  void append_token(const Token& t);
  void append_token(Token&& t);
  void append(const TokenStream& other);
  void append(TokenStream&& other);

  // Opens a group; the returned handle closes it. Groups made here carry one
  // span as open, close and whole span.
  size_t open_group(Delimiter d, Span s);
  void close_group(size_t open_index);
  // Convenience: a whole group around `inner`.
  void push_group(Delimiter d, Span s, const TokenStream& inner);

  // Index of the entry after the token tree starting at i.
  size_t next_tree(size_t i) const {
    return toks_[i].kind == TokenKind::Open ? i + toks_[i].match + 1 : i + 1;
  }
  // Span-insensitive equality of the whole stream.
  bool same_as(const TokenStream& o) const;

 private:
  std::vector<Token> toks_;
  std::vector<size_t> open_stack_;  // unclosed groups pushed through append_token
};

}  // namespace syntax

// Lexer: Rust source text to tokens, and the source map for its spans.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/error.hpp"
#include "syntax/token.hpp"

namespace syntax {

// Spans made by the lexer are indices into a SourceMap: line and column (both
// from 1; columns count characters) of the token's first character. Index 0
// stays the call-site span.
class SourceMap {
 public:
  struct LineCol {
    uint32_t line = 0;
    uint32_t col = 0;
  };
  SourceMap() { pos_.push_back({}); }
  Span add(uint32_t line, uint32_t col) {
    pos_.push_back({line, col});
    return Span{static_cast<uint32_t>(pos_.size() - 1)};
  }
  // {0, 0} for the call-site span and for spans the map does not know.
  LineCol get(Span s) const { return s.id < pos_.size() ? pos_[s.id] : LineCol{}; }

 private:
  std::vector<LineCol> pos_;
};

// What decode_utf8 returns where the bytes are not well-formed UTF-8.
inline constexpr uint32_t kBadUtf8 = 0xFFFFFFFF;

// Decodes the code point at src[i]; `len` gets its byte length (1 for an
// invalid byte, which decodes as kBadUtf8). Overlong forms, surrogates and
// code points past U+10FFFF are invalid.
uint32_t decode_utf8(std::string_view src, size_t i, size_t& len);

// Whether all of `s` is well-formed UTF-8 (as decode_utf8 reads it).
bool valid_utf8(std::string_view s);

// Lexes `src`. With a map, every token gets a span recorded in it; without,
// every token carries `fallback`. Doc comments become `#[doc = "..."]` and
// `#![doc = "..."]` attributes as the compiler makes them. Errors: an
// unterminated literal or block comment, an unbalanced delimiter, a character
// that starts no token.
Result<TokenStream> lex(std::string_view src, SourceMap* map, Span fallback = Span::call_site());

// Prints tokens as Rust text: one space between tokens except after joint
// punctuation, so that the text lexes back to the same tokens.
std::string to_string(const TokenStream& ts);
// Debug form: each token followed by `@line:col` from the map.
std::string to_debug_string(const TokenStream& ts, const SourceMap& map);

}  // namespace syntax

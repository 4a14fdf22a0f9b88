// Shared by the expansion fuzz targets and the seed tool: the text form of a
// fuzz input, the Rust side's span numbering, and the checks the Rust side
// (src/lib.rs) makes when it decodes a result buffer, so that a result the
// compiler would be handed as "internal error" is a finding here.
//
// Text form: the first line is the attribute's argument text, the rest the
// item. `⟦` and `⟧` mark an invisible group, as a declarative macro's
// fragments arrive.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/bridge/abi.h"
#include "src/bridge/codec.hpp"
#include "syntax/lexer.hpp"
#include "tools/result_records.hpp"

namespace fuzz {

using syntax::Delimiter;
using syntax::Token;
using syntax::TokenKind;
using syntax::TokenStream;

inline constexpr std::string_view kInvisibleOpen = "\xe2\x9f\xa6";   // ⟦
inline constexpr std::string_view kInvisibleClose = "\xe2\x9f\xa7";  // ⟧

[[noreturn]] inline void fail(const char* target, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", target, what.c_str());
  std::abort();
}

// Lexes `text`, turning the markers into invisible groups. nullopt when the
// text does not lex or the markers do not nest with the other delimiters.
inline std::optional<TokenStream> lex_marked(std::string_view text) {
  std::string replaced;
  bool marked = text.find("\xe2\x9f") != std::string_view::npos;
  if (marked) {
    // Each marker becomes ` $O$ ` or ` $C$ `; the spaces keep the spacing of
    // the tokens around it as it would be next to a group.
    replaced.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size();) {
      std::string_view rest = text.substr(i);
      if (rest.substr(0, 3) == kInvisibleOpen) {
        replaced += " $O$ ";
        i += 3;
      } else if (rest.substr(0, 3) == kInvisibleClose) {
        replaced += " $C$ ";
        i += 3;
      } else {
        replaced += text[i++];
      }
    }
    text = replaced;
  }
  syntax::Result<TokenStream> lexed = syntax::lex(text, nullptr);
  if (!lexed) return std::nullopt;
  if (!marked) return std::move(*lexed);
  const TokenStream& ts = *lexed;
  TokenStream out;
  std::vector<bool> invisible;  // open groups, innermost last: marker or real
  for (size_t i = 0; i < ts.size(); ++i) {
    bool marker = i + 2 < ts.size() && ts[i].is_punct('$') && ts[i + 2].is_punct('$') &&
                  (ts[i + 1].is_ident("O") || ts[i + 1].is_ident("C"));
    if (!marker) {
      if (ts[i].is_open()) invisible.push_back(false);
      if (ts[i].is_close()) {
        if (invisible.empty() || invisible.back()) return std::nullopt;
        invisible.pop_back();
      }
      out.append_token(ts[i]);
      continue;
    }
    Token t;
    t.delim = Delimiter::None;
    if (ts[i + 1].is_ident("O")) {
      t.kind = TokenKind::Open;
      invisible.push_back(true);
    } else {
      if (invisible.empty() || !invisible.back()) return std::nullopt;
      invisible.pop_back();
      t.kind = TokenKind::Close;
    }
    out.append_token(std::move(t));
    i += 2;
  }
  if (!invisible.empty()) return std::nullopt;
  return out;
}

// Prints tokens in the form lex_marked reads back.
inline std::string print_marked(const TokenStream& ts) {
  std::string out;
  for (size_t i = 0; i < ts.size(); ++i) {
    const Token& t = ts[i];
    switch (t.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        out += t.text;
        break;
      case TokenKind::Punct:
        out += t.punct;
        if (t.joint()) continue;
        break;
      case TokenKind::Open:
      case TokenKind::Close: {
        static constexpr const char* kOpen[] = {"(", "[", "{"};
        static constexpr const char* kClose[] = {")", "]", "}"};
        if (t.delim == Delimiter::None) {
          out += t.is_open() ? kInvisibleOpen : kInvisibleClose;
        } else {
          out += (t.is_open() ? kOpen : kClose)[static_cast<int>(t.delim)];
        }
        break;
      }
    }
    if (i + 1 < ts.size()) out += ' ';
  }
  return out;
}

// Gives every token the span indices the Rust side's encoder gives it: 0 is
// the call site, and the record at origin o (its position over the argument
// stream and then the item, a group's close counted) has 1 + 3o for its own
// span or a group's open span, 2 + 3o for a group's close span and 3 + 3o for
// a group's whole span.
inline void number_spans(TokenStream& args, TokenStream& item) {
  uint32_t origin = 0;
  for (TokenStream* ts : {&args, &item}) {
    std::vector<Token>& t = ts->mutable_tokens();
    for (size_t i = 0; i < t.size(); ++i, ++origin) {
      if (t[i].kind == TokenKind::Close) continue;
      t[i].span.id = 1 + 3 * origin;
      if (t[i].kind == TokenKind::Open) {
        Token& close = t[i + t[i].match];
        close.span.id = 2 + 3 * origin;
        t[i].group_span.id = close.group_span.id = 3 + 3 * origin;
      }
    }
  }
}

// Splits a text input into its argument and item parts, lexed and numbered
// as the Rust side would send them, and encodes them (as the Rust side's
// first call does, with the body's groups opaque, where `opaque_body`).
// nullopt when a part does not lex.
inline std::optional<std::vector<uint8_t>> encode_text(std::string_view text, bool opaque_body = false) {
  size_t nl = text.find('\n');
  std::optional<TokenStream> args = lex_marked(text.substr(0, nl));
  if (!args) return std::nullopt;
  std::optional<TokenStream> item = lex_marked(nl == std::string_view::npos ? "" : text.substr(nl + 1));
  if (!item) return std::nullopt;
  number_spans(*args, *item);
  return opaque_body ? morvane::bridge::encode_input_opaque_body(*args, *item)
                     : morvane::bridge::encode_input(*args, *item);
}

// --- The Rust side's checks ------------------------------------------------

// Rust's `str::from_utf8`: no overlong forms, surrogates or code points past
// U+10FFFF.
inline bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  for (size_t i = 0; i < n;) {
    unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if ((b & 0xE0) == 0xC0) len = 2, cp = b & 0x1F;
    else if ((b & 0xF0) == 0xE0) len = 3, cp = b & 0x0F;
    else if ((b & 0xF8) == 0xF0) len = 4, cp = b & 0x07;
    else return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[i + k] & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

inline bool ascii_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool ascii_hex(unsigned char c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

inline bool ascii_ident(std::string_view s) {
  if (s.empty() || !(s[0] == '_' || ascii_alpha(s[0]))) return false;
  return std::all_of(s.begin() + 1, s.end(), [](unsigned char c) { return c == '_' || ascii_alpha(c) || ascii_digit(c); });
}

// The text of a new identifier the Rust side accepts: ASCII, `r#` followed by
// one for a raw identifier, and not one of the names that cannot be raw.
inline bool valid_new_ident(std::string_view text) {
  if (text.substr(0, 2) == "r#") {
    std::string_view raw = text.substr(2);
    return ascii_ident(raw) && raw != "_" && raw != "self" && raw != "super" && raw != "crate" && raw != "Self";
  }
  return ascii_ident(text);
}

inline bool valid_punct(uint8_t c) {
  return c != 0 && std::string_view("=<>!~+-*/%^&|@.,;:#$?'").find(static_cast<char>(c)) != std::string_view::npos;
}

// The lexical grammar of one literal token as the Rust side checks it before
// handing the text to the compiler.
namespace lit {

enum class Kind { Char, Str, Byte, ByteStr, CStr };

inline bool suffix(std::string_view s) { return s.empty() || ascii_ident(s); }

// An escape after its backslash: the bytes it takes, or nullopt.
inline std::optional<size_t> escape(std::string_view b, Kind kind) {
  if (b.empty()) return std::nullopt;
  auto at = [&](size_t i) -> int { return i < b.size() ? static_cast<unsigned char>(b[i]) : -1; };
  switch (b[0]) {
    case 'n': case 'r': case 't': case '\\': case '\'': case '"':
      return 1;
    case '0':
      if (kind == Kind::CStr) return std::nullopt;
      return 1;
    case 'x': {
      int h = at(1), l = at(2);
      if (h < 0 || l < 0 || !ascii_hex(h) || !ascii_hex(l)) return std::nullopt;
      if ((kind == Kind::Char || kind == Kind::Str) && h > '7') return std::nullopt;
      if (kind == Kind::CStr && h == '0' && l == '0') return std::nullopt;
      return 3;
    }
    case 'u': {
      if (kind == Kind::Byte || kind == Kind::ByteStr) return std::nullopt;
      if (at(1) != '{') return std::nullopt;
      size_t end = b.find('}');
      if (end == std::string_view::npos) return std::nullopt;
      std::string digits;
      for (size_t i = 2; i < end; ++i)
        if (b[i] != '_') digits += b[i];
      if (digits.empty() || digits.size() > 6 || at(2) == '_') return std::nullopt;
      if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return ascii_hex(c); })) return std::nullopt;
      uint32_t v = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) || (kind == Kind::CStr && v == 0)) return std::nullopt;
      return end + 1;
    }
    case '\n': {
      if (kind == Kind::Char || kind == Kind::Byte) return std::nullopt;
      size_t n = 1;
      while (n < b.size() && (b[n] == ' ' || b[n] == '\t' || b[n] == '\n' || b[n] == '\r')) ++n;
      return n;
    }
    default:
      return std::nullopt;
  }
}

inline size_t utf8_len(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  return 4;
}

// The body after the opening quote: contents, closing quote, suffix.
inline bool quoted(std::string_view body, char quote, Kind kind) {
  bool ascii_only = kind == Kind::Byte || kind == Kind::ByteStr;
  bool single = kind == Kind::Char || kind == Kind::Byte;
  size_t i = 0, count = 0;
  while (true) {
    if (i >= body.size()) return false;
    unsigned char c = body[i];
    if (c == static_cast<unsigned char>(quote)) break;
    ++count;
    if (c == '\\') {
      std::optional<size_t> n = escape(body.substr(i + 1), kind);
      if (!n) return false;
      i += 1 + *n;
      continue;
    }
    if (c == '\r' && (i + 1 >= body.size() || body[i + 1] != '\n' || single)) return false;
    if ((c == '\n' || c == '\t') && single) return false;
    if (c == '\'' && single) return false;
    if (c == 0 && kind == Kind::CStr) return false;
    if (c >= 0x80 && ascii_only) return false;
    i += utf8_len(c);
  }
  if (single && count != 1) return false;
  return suffix(body.substr(i + 1));
}

// `#`*n `"` contents `"` `#`*n, then a suffix.
inline bool raw(std::string_view rest, Kind kind) {
  size_t hashes = 0;
  while (hashes < rest.size() && rest[hashes] == '#') ++hashes;
  std::string_view body = rest.substr(hashes);
  if (hashes > 255 || body.empty() || body[0] != '"') return false;
  std::string close = "\"" + std::string(hashes, '#');
  size_t end = body.substr(1).find(close);
  if (end == std::string_view::npos) return false;
  std::string_view contents = body.substr(1, end);
  for (size_t i = 0; i < contents.size(); ++i) {
    unsigned char c = contents[i];
    if (c == '\r' && (i + 1 >= contents.size() || contents[i + 1] != '\n')) return false;
    if (c == 0 && kind == Kind::CStr) return false;
    if (c >= 0x80 && kind == Kind::ByteStr) return false;
  }
  return suffix(body.substr(1 + end + close.size()));
}

inline size_t dec_run(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && (ascii_digit(s[n]) || s[n] == '_')) ++n;
  return n;
}

// An integer or float literal with an optional suffix.
inline bool number(std::string_view s) {
  if (s.empty() || !ascii_digit(s[0])) return false;
  int base = 10;
  if (s.size() > 1 && s[0] == '0') {
    if (s[1] == 'x') base = 16;
    else if (s[1] == 'o') base = 8;
    else if (s[1] == 'b') base = 2;
  }
  if (base != 10) {
    size_t digits = 0;
    while (2 + digits < s.size() && (ascii_hex(s[2 + digits]) || s[2 + digits] == '_')) ++digits;
    std::string_view body = s.substr(2, digits), rest = s.substr(2 + digits);
    if (base != 16) {
      size_t n = dec_run(body);
      body = body.substr(0, n);
      rest = s.substr(2 + n);
    }
    auto is_digit = [&](unsigned char c) { return base == 16 ? ascii_hex(c) : c >= '0' && c < '0' + base; };
    return std::any_of(body.begin(), body.end(), [](char c) { return c != '_'; }) &&
           std::all_of(body.begin(), body.end(), [&](unsigned char c) { return c == '_' || is_digit(c); }) &&
           suffix(rest) && !(!rest.empty() && ascii_digit(rest[0]));
  }
  size_t i = dec_run(s);
  std::string_view rest = s.substr(i);
  if (!rest.empty() && rest[0] == '.') {
    std::string_view frac = rest.substr(1);
    if (frac.empty()) return true;
    if (!ascii_digit(frac[0])) return false;
    i += 1 + dec_run(frac);
    rest = s.substr(i);
  }
  if (!rest.empty() && (rest[0] == 'e' || rest[0] == 'E')) {
    std::string_view exp = rest.substr(1);
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp = exp.substr(1);
    size_t n = dec_run(exp);
    std::string_view digits = exp.substr(0, n);
    if (!std::any_of(digits.begin(), digits.end(), [](unsigned char c) { return ascii_digit(c); })) return false;
    rest = exp.substr(n);
  }
  return suffix(rest);
}

inline bool valid(std::string_view text) {
  if (!text.empty() && text[0] == '-') return number(text.substr(1));
  if (text.empty()) return false;
  if (ascii_digit(text[0])) return number(text);
  if (text[0] == '\'') return quoted(text.substr(1), '\'', Kind::Char);
  if (text[0] == '"') return quoted(text.substr(1), '"', Kind::Str);
  size_t at = std::min(text.find_first_of("'\"#"), text.size());
  std::string_view prefix = text.substr(0, at), rest = text.substr(at);
  char first = rest.empty() ? 0 : rest[0];
  if (prefix == "b" && first == '\'') return quoted(rest.substr(1), '\'', Kind::Byte);
  if (prefix == "b" && first == '"') return quoted(rest.substr(1), '"', Kind::ByteStr);
  if (prefix == "c" && first == '"') return quoted(rest.substr(1), '"', Kind::CStr);
  if (prefix == "r") return raw(rest, Kind::Str);
  if (prefix == "br") return raw(rest, Kind::ByteStr);
  if (prefix == "cr") return raw(rest, Kind::CStr);
  return false;
}

}  // namespace lit

// The text form of runs of new tokens at the call site, as the Rust side
// checks a runs record before the compiler parses it: each token followed by
// one space, joint punctuation followed directly by the punctuation it joins.
namespace run {

inline bool ident_continue(unsigned char c) { return c == '_' || ascii_alpha(c) || ascii_digit(c); }

inline bool raw_forbidden(std::string_view s) {
  return s == "_" || s == "self" || s == "super" || s == "crate" || s == "Self";
}

// The end of a quoted or raw literal whose quote (or first `#`) is at `at`,
// its suffix included; nullopt when it does not end.
inline std::optional<size_t> literal_end(std::string_view b, size_t at, bool raw) {
  size_t n = b.size(), i = at;
  if (raw) {
    size_t hashes = 0;
    while (i < n && b[i] == '#') ++hashes, ++i;
    if (i >= n || b[i] != '"') return std::nullopt;
    ++i;
    while (true) {
      if (i >= n) return std::nullopt;
      if (b[i] == '"' && n - i > hashes) {
        size_t k = 0;
        while (k < hashes && b[i + 1 + k] == '#') ++k;
        if (k == hashes) {
          i += 1 + hashes;
          break;
        }
      }
      ++i;
    }
  } else {
    if (i >= n || (b[i] != '"' && b[i] != '\'')) return std::nullopt;
    char quote = b[i++];
    while (true) {
      if (i >= n) return std::nullopt;
      if (b[i] == '\\') {
        i += 2;
        continue;
      }
      if (b[i++] == quote) break;
    }
  }
  while (i < n && ident_continue(b[i])) ++i;
  return i;
}

inline bool valid(std::string_view b) {
  size_t n = b.size(), i = 0;
  std::string closers;
  while (i < n) {
    unsigned char c = b[i];
    size_t start = i++;
    if (c == '(' || c == '[' || c == '{') {
      closers += c == '(' ? ')' : c == '[' ? ']' : '}';
    } else if (c == ')' || c == ']' || c == '}') {
      if (closers.empty() || closers.back() != static_cast<char>(c)) return false;
      closers.pop_back();
    } else if (c == '"' || c == '\'') {
      std::optional<size_t> end = literal_end(b, start, false);
      if (!end || !lit::valid(b.substr(start, *end - start))) return false;
      i = *end;
    } else if (ascii_digit(c)) {
      while (i < n && b[i] != ' ') ++i;
      if (!lit::valid(b.substr(start, i - start))) return false;
    } else if (c == '_' || ascii_alpha(c)) {
      while (i < n && ident_continue(b[i])) ++i;
      if (i < n && b[i] != ' ') {
        std::string_view prefix = b.substr(start, i - start);
        if (prefix == "r" && b[i] == '#' && i + 1 < n && (b[i + 1] == '_' || ascii_alpha(b[i + 1]))) {
          size_t raw = ++i;
          while (i < n && ident_continue(b[i])) ++i;
          std::string_view name = b.substr(raw, i - raw);
          if (!ascii_ident(name) || raw_forbidden(name)) return false;
        } else {
          // A literal with a prefix; C strings go as literal records.
          std::optional<size_t> end = literal_end(b, i, prefix.back() == 'r');
          if (!end || prefix[0] == 'c' || !lit::valid(b.substr(start, *end - start))) return false;
          i = *end;
        }
      }
    } else if (valid_punct(c)) {
      if (i < n && b[i] != ' ') {
        unsigned char next = b[i];
        if (!valid_punct(next) || next == '\'' || c == '#' || (c == '/' && (next == '/' || next == '*')) ||
            (c == '-' && next == '-'))
          return false;
        continue;
      }
    } else {
      return false;
    }
    if (i >= n || b[i] != ' ') return false;
    ++i;
  }
  return n > 0 && closers.empty();
}

}  // namespace run

// What the compiler's own literal parser takes: one literal token, a `-` in
// front of a number. Stands in for `Literal::from_str`, which the Rust side
// calls after its own check; our lexer plays the compiler's.
inline bool lexes_as_literal(std::string_view text) {
  std::string_view body = !text.empty() && text[0] == '-' ? text.substr(1) : text;
  syntax::Result<TokenStream> ts = syntax::lex(body, nullptr);
  return ts && ts->size() == 1 && (*ts)[0].is_literal() && (*ts)[0].text == body &&
         (body.size() == text.size() || ascii_digit(body[0]));
}

// What a received input offers a result: the span indices the Rust side can
// resolve (0 and every span of the input: for an input the Rust side sent,
// exactly the indices it derives from origins) and the origins it keeps a
// token tree for (every input record but a group's close).
struct Received {
  const morvane::bridge::Input& in;
  std::vector<uint32_t> spans;  // sorted

  explicit Received(const morvane::bridge::Input& input) : in(input) {
    spans.push_back(0);
    for (const TokenStream* ts : {&in.args, &in.item}) {
      for (const Token& t : ts->tokens()) {
        spans.push_back(t.span.id);
        if (t.is_open()) spans.push_back(t.group_span.id);
      }
    }
    std::sort(spans.begin(), spans.end());
    spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
  }
  bool span(uint32_t s) const { return std::binary_search(spans.begin(), spans.end(), s); }
  const Token* origin(uint32_t o) const {
    const Token* t = in.at(o);
    return t && !t->is_close() ? t : nullptr;
  }
};

// WholeInput: the core asks for the call again with the whole input, which
// the Rust side does when its input had opaque groups.
enum class Outcome { Tokens, InternalError, Malformed, WholeInput };

struct Verdict {
  Outcome outcome;
  std::string what;  // the message of an internal error, or what is malformed
};

// Reads a result buffer as the Rust side's decoder does and says whether it
// would build tokens from it, report the core's internal error, or reject it
// as malformed.
inline Verdict read_result(const uint8_t* data, size_t len, const Received& rx) {
  size_t pos = 0;
  auto bad = [](std::string what) { return Verdict{Outcome::Malformed, std::move(what)}; };
  auto u8 = [&](uint8_t& v) {
    if (pos >= len) return false;
    v = data[pos++];
    return true;
  };
  auto u32 = [&](uint32_t& v) {
    if (len - pos < 4) return false;
    v = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8 | uint32_t(data[pos + 2]) << 16 | uint32_t(data[pos + 3]) << 24;
    pos += 4;
    return true;
  };
  auto text = [&](std::string_view& s) {
    uint32_t n;
    if (!u32(n) || len - pos < n) return false;
    s = std::string_view(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    return true;
  };
  uint32_t magic, status;
  if (!u32(magic) || magic != morvane::bridge::kMagic) return bad("bad header");
  if (!u32(status)) return bad("truncated record");
  if (status == morvane::bridge::kInternalError) {
    std::string_view msg;
    if (!text(msg)) return bad("truncated record");
    if (!valid_utf8(msg)) return bad("text that is not UTF-8");
    return Verdict{Outcome::InternalError, std::string(msg)};
  }
  if (status == morvane::bridge::kWholeInput && rx.in.opaque_first != syntax::kNoOrigin)
    return Verdict{Outcome::WholeInput, {}};
  if (status != morvane::bridge::kTokens) return bad("bad header");
  size_t depth = 0;
  size_t runs_left = 0;  // runs of the runs record not taken yet
  while (pos < len) {
    uint8_t tag = 0;
    u8(tag);
    uint32_t span, origin;
    std::string_view s;
    switch (tag) {
      case morvane::bridge::kIdent:
      case morvane::bridge::kLiteral: {
        if (!u32(span)) return bad("truncated record");
        if (!rx.span(span)) return bad("a span index out of range");
        if (!text(s)) return bad("truncated record");
        if (!valid_utf8(s)) return bad("text that is not UTF-8");
        if (tag == morvane::bridge::kIdent && !valid_new_ident(s)) return bad("identifier `" + std::string(s) + "`");
        if (tag == morvane::bridge::kLiteral && !(lit::valid(s) && lexes_as_literal(s)))
          return bad("literal `" + std::string(s) + "`");
        break;
      }
      case morvane::bridge::kPunct: {
        uint8_t c, sp;
        if (!u8(c) || !u8(sp)) return bad("truncated record");
        if (sp > 1) return bad("a bad spacing");
        if (!u32(span)) return bad("truncated record");
        if (!rx.span(span)) return bad("a span index out of range");
        if (!valid_punct(c)) return bad("a bad punctuation character");
        break;
      }
      case morvane::bridge::kOpen: {
        uint8_t d;
        if (!u8(d)) return bad("truncated record");
        if (d > 3) return bad("a bad delimiter");
        if (!u32(span)) return bad("truncated record");
        if (!rx.span(span)) return bad("a span index out of range");
        ++depth;
        break;
      }
      case morvane::bridge::kClose:
        if (depth == 0) return bad("unbalanced groups");
        --depth;
        break;
      case morvane::bridge::kOriginal:
        if (!u32(origin)) return bad("truncated record");
        if (!rx.origin(origin)) return bad("an origin that is no input token");
        break;
      case morvane::bridge::kRespan: {
        if (!u32(origin)) return bad("truncated record");
        const Token* t = rx.origin(origin);
        if (!t) return bad("an origin that is no input token");
        if (!u32(span)) return bad("truncated record");
        if (!rx.span(span)) return bad("a span index out of range");
        if (!t->is_ident() && !t->is_literal()) return bad("a new span for a token that takes none");
        break;
      }
      case morvane::bridge::kRuns: {
        if (!text(s)) return bad("truncated record");
        if (!valid_utf8(s)) return bad("text that is not UTF-8");
        std::string why = "token runs `" + std::string(s) + "`";
        if (!run::valid(s)) return bad(why);
        // Our lexer stands in for the compiler's parse of the runs; each run
        // is a parenthesised group.
        syntax::Result<TokenStream> ts = syntax::lex(s, nullptr);
        if (!ts) return bad(why);
        for (size_t k = 0; k < ts->size(); k = ts->next_tree(k)) {
          if (!(*ts)[k].is_open(Delimiter::Parenthesis)) return bad(why);
          ++runs_left;
        }
        break;
      }
      case morvane::bridge::kText:
        if (runs_left == 0) return bad("a missing token run");
        --runs_left;
        break;
      case morvane::bridge::kContents: {
        if (!u32(origin)) return bad("truncated record");
        const Token* t = rx.origin(origin);
        if (!t) return bad("an origin that is no input token");
        if (!t->is_open()) return bad("contents of a token that is no group");
        break;
      }
      default:
        return bad("unknown record tag " + std::to_string(tag));
    }
  }
  if (depth != 0) return bad("unbalanced groups");
  return Verdict{Outcome::Tokens, {}};
}

// Calls the core on an input buffer and returns its result; aborts when the
// core returns no result at all, which the Rust side also turns into an
// internal error.
inline std::vector<uint8_t> expand(const char* target, const uint8_t* in, size_t len) {
  uint8_t* out = nullptr;
  size_t out_len = 0;
  int rc = morvane_v1_expand(in, len, &out, &out_len);
  if (rc != MORVANE_V1_OK || out == nullptr) fail(target, "the core returned no result (rc " + std::to_string(rc) + ")");
  std::vector<uint8_t> result(out, out + out_len);
  morvane_v1_free(out, out_len);
  return result;
}

// The verdict on the core's result for an input buffer (see `expand`).
inline Verdict expand_and_read(const char* target, const uint8_t* in, size_t len, const Received& rx) {
  std::vector<uint8_t> result = expand(target, in, len);
  return read_result(result.data(), result.size(), rx);
}

// Where the result of a call whose body groups went opaque (`first`) differs
// from the result of the same call with the whole input (`whole`); nullopt
// when it does not. `full_origins` maps the first input's origins to the
// whole input's (encode_input_opaque_body). Both are compared as records
// against the whole input, so a reference to an opaque group, or to the
// contents of one, stands for the input's group itself, as on the Rust side.
inline std::optional<std::string> differs_from_whole(const std::vector<uint8_t>& first,
                                                     const std::vector<uint8_t>& whole,
                                                     const morvane::bridge::Input& whole_in,
                                                     const std::vector<uint32_t>& full_origins) {
  auto a = tools::records_form(first.data(), first.size(), whole_in, &full_origins);
  auto b = tools::records_form(whole.data(), whole.size(), whole_in);
  if (!a || !b) return std::string("a result that does not read as records");
  if (*a == *b) return std::nullopt;
  size_t at = 0;
  while (at < a->size() && at < b->size() && (*a)[at] == (*b)[at]) ++at;
  return "the records differ from byte " + std::to_string(at) + " of " + std::to_string(b->size());
}

}  // namespace fuzz

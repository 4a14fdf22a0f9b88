/*
 * Turns Rust source text into a flat stream of tokens with spans, and prints such streams back as
 * text. lex() builds a one-use Lexer whose run() alternates skip_trivia() and token(), both moving
 * the shared cursor pos_, until the bytes run out. Groups are not nested objects: for delimiters
 * in the text, the Open and its Close each store the distance between them, and open_ holds the
 * indices of those still unclosed. Doc comments met among the trivia become attribute tokens,
 * while other comments leave nothing behind. The first error ends the run, and no partial stream
 * is returned.
 */
#include "syntax/lexer.hpp"

#include <algorithm>
#include <cstdio>

namespace syntax {
namespace {

// Both bounds are inclusive. The type has to be declared ahead of the include below, which relies
// on it.
struct XidRange {
  uint32_t lo, hi;
};
#include "syntax/unicode_xid.inc"

// Binary search for the one range that could hold `c`. The table must be sorted by `lo` with no
// overlaps, or the search lands on the wrong entry.
template <size_t N>
bool in_table(const XidRange (&table)[N], uint32_t c) {
  // upper_bound finds the first range starting after `c`, so the candidate is the one before it.
  // When the result is the first entry, `c` lies below the whole table and there is no candidate
  // to look at.
  const XidRange* it = std::upper_bound(table, table + N, c, [](uint32_t v, const XidRange& r) { return v < r.lo; });
  return it != table && c <= (it - 1)->hi;
}

// ASCII is answered without the table, and `_` counts as a start, so a lone `_` lexes as an
// identifier.
bool is_id_start(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return in_table(kXidStart, c);
}
bool is_id_continue(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= '0' && c <= '9');
  return in_table(kXidContinue, c);
}
bool is_dec(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Characters that form punctuation tokens. `'` is not among them: it only
// appears as the joint prefix of a lifetime.
bool is_punct_char(char c) {
  switch (c) {
    case '=': case '<': case '>': case '!': case '~': case '+': case '-': case '*': case '/':
    case '%': case '^': case '&': case '|': case '@': case '.': case ',': case ';': case ':':
    case '#': case '$': case '?':
      return true;
    default:
      return false;
  }
}

}  // namespace

// Decodes the character at byte `i`, which must be inside `src`. On success `len` is its size in
// bytes; on kBadUtf8 it is 1, so `len` is set on every path. For example E2 82 AC gives 0x2, then
// 0x82, then 0x20AC, with `len` 3.
uint32_t decode_utf8(std::string_view src, size_t i, size_t& len) {
  unsigned char b = static_cast<unsigned char>(src[i]);
  len = 1;
  if (b < 0x80) return b;
  size_t n;
  uint32_t cp;
  // The lead byte fixes the length and supplies the top bits. A stray continuation byte such as
  // 0x80 matches none of the three patterns and is rejected.
  if ((b & 0xE0) == 0xC0) n = 2, cp = b & 0x1F;
  else if ((b & 0xF0) == 0xE0) n = 3, cp = b & 0x0F;
  else if ((b & 0xF8) == 0xF0) n = 4, cp = b & 0x07;
  else return kBadUtf8;
  if (i + n > src.size()) return kBadUtf8;
  for (size_t k = 1; k < n; ++k) {
    unsigned char c = static_cast<unsigned char>(src[i + k]);
    if ((c & 0xC0) != 0x80) return kBadUtf8;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Smallest code point that needs `n` bytes, indexed by `n`. It rejects overlong forms: C0 80
  // decodes to 0, below the two-byte minimum of 0x80. Surrogates and values past 0x10FFFF are
  // refused as well.
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kBadUtf8;
  len = n;
  return cp;
}

bool valid_utf8(std::string_view s) {
  for (size_t i = 0, len; i < s.size(); i += len) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      len = 1;
      continue;
    }
    if (decode_utf8(s, i, len) == kBadUtf8) return false;
  }
  return true;
}

namespace {

// The Unicode Pattern_White_Space set, which is narrower than everything that looks blank: U+00A0,
// for one, is not in it.
bool is_whitespace(uint32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x85 || c == 0x200E ||
         c == 0x200F || c == 0x2028 || c == 0x2029;
}

// None has no character of its own; both printers below deal with it before they get here.
char closing_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return ')';
    case Delimiter::Bracket: return ']';
    case Delimiter::Brace: return '}';
    case Delimiter::None: break;
  }
  return ' ';
}

// Holds the state of one pass over one text. `src_` is a view, so the text must outlive the pass;
// token text is copied out of it. run() moves `out_` away, so an object serves for a single run.
class Lexer {
 public:
  Lexer(std::string_view src, SourceMap* map, Span fallback) : src_(src), map_(map), fallback_(fallback) {}

  Result<TokenStream> run() {
    // A byte order mark at the very start is not part of the text.
    if (src_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = synced_ = 3;
    // A guess of one token per four bytes; it affects only allocation.
    out_.mutable_tokens().reserve(src_.size() / 4 + 1);
    while (true) {
      Status st = skip_trivia();
      if (!st) return std::move(st).error();
      if (pos_ >= src_.size()) break;
      st = token();
      if (!st) return std::move(st).error();
    }
    // The innermost unclosed delimiter is the one reported, since `open_` is a stack.
    if (!open_.empty()) {
      const Token& t = out_[open_.back()];
      return Error(t.span, "this file contains an unclosed delimiter");
    }
    return std::move(out_);
  }

 private:
  std::string_view src_;
  // May be null, in which case every span is `fallback_` and no positions are counted.
  SourceMap* map_;
  Span fallback_;
  size_t pos_ = 0;
  TokenStream out_;
  std::vector<size_t> open_;  // indices of unclosed Open entries
  // Line and column of byte `synced_`, advanced lazily as spans are made.
  size_t synced_ = 0;
  uint32_t line_ = 1;
  uint32_t col_ = 1;

  // Reads past the end give '\0', so lookahead needs no bounds check. A real NUL byte looks the
  // same, which is why loops that must detect the end compare with the size instead.
  char at(size_t i) const { return i < src_.size() ? src_[i] : '\0'; }

  // The span of the character at byte `i`; bytes are only ever visited
  // forwards, so the scan over the text is linear.
  Span span_at(size_t i) {
    if (!map_) return fallback_;
    // Asking for a byte before `synced_` would return the later position, so callers must request
    // spans in non-decreasing order. Continuation bytes are not counted, which makes columns count
    // code points: in `é x` the `x` is at byte 3 but column 3, not 4.
    for (; synced_ < i; ++synced_) {
      unsigned char b = static_cast<unsigned char>(src_[synced_]);
      if (b == '\n') {
        ++line_;
        col_ = 1;
      } else if ((b & 0xC0) != 0x80) {
        ++col_;
      }
    }
    return map_->add(line_, col_);
  }

  Error error_at(size_t i, std::string msg) { return Error(span_at(i), std::move(msg)); }

  // On success `pos_` is at the end of the text or on the first byte of a token. Comments are
  // tested before anything else, so token() never meets a `/` that opens one.
  Status skip_trivia() {
    while (pos_ < src_.size()) {
      char c = src_[pos_];
      if (c == '/' && at(pos_ + 1) == '/') {
        line_comment();
        continue;
      }
      if (c == '/' && at(pos_ + 1) == '*') {
        TRY(block_comment());
        continue;
      }
      size_t len;
      uint32_t cp = decode_utf8(src_, pos_, len);
      if (!is_whitespace(cp)) break;
      pos_ += len;
    }
    return Status::Ok();
  }

  // Leaves the newline for skip_trivia() to consume as whitespace. The carriage return of a CRLF
  // ending is dropped so that it does not end up in the doc text.
  void line_comment() {
    size_t start = pos_;
    size_t end = src_.find('\n', pos_);
    if (end == std::string_view::npos) end = src_.size();
    pos_ = end;
    std::string_view body = src_.substr(start, end - start);
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    // `///x` is an outer doc comment, `////x` an ordinary one; `//!x` inner.
    if (body.size() >= 3 && body[2] == '/' && (body.size() == 3 || body[3] != '/')) {
      doc_attr(start, false, body.substr(3));
    } else if (body.size() >= 3 && body[2] == '!') {
      doc_attr(start, true, body.substr(3));
    }
  }

  Status block_comment() {
    size_t start = pos_;
    size_t i = pos_ + 2;
    size_t depth = 1;
    while (depth > 0) {
      if (i + 1 >= src_.size()) {
        return error_at(start, "unterminated block comment");
      }
      if (src_[i] == '/' && src_[i + 1] == '*') {
        ++depth;
        i += 2;
      } else if (src_[i] == '*' && src_[i + 1] == '/') {
        --depth;
        i += 2;
      } else {
        ++i;
      }
    }
    pos_ = i;
    std::string_view whole = src_.substr(start, i - start);
    // `/**x*/` is an outer doc comment, `/***x*/` and `/**/` ordinary ones;
    // `/*!x*/` inner.
    std::string_view body = whole.substr(3, whole.size() >= 5 ? whole.size() - 5 : 0);
    if (whole.size() >= 5 && whole[2] == '*' && whole[3] != '*' && whole != "/**/") {
      doc_attr(start, false, body);
    } else if (whole.size() >= 5 && whole[2] == '!') {
      doc_attr(start, true, body);
    }
    return Status::Ok();
  }

  // `#` (`!`) `[` `doc` `=` "text" `]`, every token at the comment's span.
  void doc_attr(size_t start, bool inner, std::string_view text) {
    Span s = span_at(start);
    out_.push_punct('#', Spacing::Alone, s);
    if (inner) out_.push_punct('!', Spacing::Alone, s);
    size_t g = out_.open_group(Delimiter::Bracket, s);
    out_.push_ident("doc", s);
    out_.push_punct('=', Spacing::Alone, s);
    out_.push_literal(quote_string(text, QuoteStyle::Doc), s);
    out_.close_group(g);
  }

  // Reads one token at `pos_`, which must be inside the text and past any trivia. Every successful
  // path moves `pos_` forward, which run() needs in order to finish. The order of the tests
  // matters: literal prefixes must be tried before identifiers, or `b"x"` would be read as the
  // identifier `b`.
  Status token() {
    size_t start = pos_;
    char c = src_[pos_];
    switch (c) {
      case '(': return open(Delimiter::Parenthesis);
      case '[': return open(Delimiter::Bracket);
      case '{': return open(Delimiter::Brace);
      case ')': return close(Delimiter::Parenthesis);
      case ']': return close(Delimiter::Bracket);
      case '}': return close(Delimiter::Brace);
      case '\'': return quote();
      case '"': return string_lit(start, pos_);
      default: break;
    }
    if (is_dec(c)) return number();
    if (c == 'r' || c == 'b' || c == 'c') {
      // Index of the byte after a `b` or `c`, or of the `r` itself. Either way the test for `r`
      // below covers r, br and cr alike.
      size_t i = pos_ + (c == 'r' ? 0 : 1);
      // b'x', b"x", c"x"
      if (c == 'b' && at(i) == '\'') return char_lit(start, i);
      if (c != 'r' && at(i) == '"') return string_lit(start, i);
      if (at(i) == 'r' && (at(i + 1) == '"' || at(i + 1) == '#')) {
        // r#ident is a raw identifier; everything else after r# is a raw string.
        if (c == 'r' && at(i + 1) == '#') {
          size_t len;
          uint32_t cp = i + 2 < src_.size() ? decode_utf8(src_, i + 2, len) : kBadUtf8;
          if (cp != kBadUtf8 && is_id_start(cp)) return raw_ident();
        }
        return raw_string(start, i + 1);
      }
    }
    if (is_punct_char(c)) {
      pos_ += 1;
      char n = at(pos_);
      // Joint means the next character is punctuation too, so `+=` is a Joint `+` and an Alone
      // `=`. A following `/` that opens a comment does not count, because it never becomes a
      // token.
      bool joint = is_punct_char(n) && !(n == '/' && (at(pos_ + 1) == '/' || at(pos_ + 1) == '*'));
      out_.push_punct(c, joint ? Spacing::Joint : Spacing::Alone, span_at(start));
      return Status::Ok();
    }
    size_t len;
    uint32_t cp = decode_utf8(src_, pos_, len);
    if (cp != kBadUtf8 && is_id_start(cp)) {
      size_t end = ident_end(pos_);
      // An identifier directly before `"` or `'` is a reserved prefix (the
      // literal prefixes b, c, r, br and cr were taken above). Before `#` it
      // is reserved too, but templates write `#name#other`, so an identifier
      // and a `#` are read there as in older editions.
      if (char n = at(end); n == '"' || n == '\'') {
        return error_at(start, "prefix `" + std::string(src_.substr(start, end - start)) + "` is unknown");
      }
      out_.push_ident(std::string(src_.substr(start, end - start)), span_at(start));
      pos_ = end;
      return Status::Ok();
    }
    if (cp == kBadUtf8) return error_at(start, "invalid UTF-8 in source text");
    std::string shown(src_.substr(start, len));
    if (cp < 0x20 || cp == 0x7F) {
      char buf[16];  // fits any 32-bit value in this form
      std::snprintf(buf, sizeof buf, "\\u{%x}", cp);
      shown = buf;
    }
    return error_at(start, "unknown start of token: " + shown);
  }

  // Byte index after the identifier characters starting at `i`.
  size_t ident_end(size_t i) const {
    while (i < src_.size()) {
      size_t len;
      uint32_t cp = decode_utf8(src_, i, len);
      if (cp == kBadUtf8 || !is_id_continue(cp)) break;
      i += len;
    }
    return i;
  }

  // Consumes a literal suffix (an identifier) at pos_, if any.
  void suffix() {
    if (pos_ >= src_.size()) return;
    size_t len;
    uint32_t cp = decode_utf8(src_, pos_, len);
    if (cp != kBadUtf8 && is_id_start(cp)) pos_ = ident_end(pos_);
  }

  void push_literal(size_t start) {
    out_.push_literal(std::string(src_.substr(start, pos_ - start)), span_at(start));
  }

  Status open(Delimiter d) {
    Span s = span_at(pos_);
    open_.push_back(out_.open_group(d, s));
    pos_ += 1;
    return Status::Ok();
  }

  // Accepts only the partner of the innermost open delimiter, so `(]` fails at the `]`.
  Status close(Delimiter d) {
    size_t start = pos_;
    char c = src_[pos_];
    if (open_.empty()) return error_at(start, std::string("unexpected closing delimiter: `") + c + "`");
    size_t o = open_.back();
    if (out_[o].delim != d) return error_at(start, std::string("mismatched closing delimiter: `") + c + "`");
    open_.pop_back();
    Token t;
    t.kind = TokenKind::Close;
    t.delim = d;
    t.span = span_at(start);
    t.group_span = out_[o].group_span;
    // The Close is about to be stored at index out_.size(), so this is the distance between the
    // pair, and both ends get it. For `(a)` the Open is at 0 and the Close at 2, giving 2. It has
    // to be computed before the push.
    t.match = static_cast<uint32_t>(out_.size() - o);
    out_.mutable_tokens()[o].match = t.match;
    out_.mutable_tokens().push_back(std::move(t));
    pos_ += 1;
    return Status::Ok();
  }

  // The token's text keeps its `r#`, so `r#type` stays distinct from `type`. The names refused
  // here cannot be written raw in Rust.
  Status raw_ident() {
    size_t start = pos_;
    size_t end = ident_end(pos_ + 2);
    std::string_view name = src_.substr(pos_ + 2, end - pos_ - 2);
    if (name == "_" || name == "crate" || name == "self" || name == "super" || name == "Self") {
      return error_at(start, "`" + std::string(name) + "` cannot be a raw identifier");
    }
    out_.push_ident(std::string(src_.substr(start, end - start)), span_at(start));
    pos_ = end;
    return Status::Ok();
  }

  // A quoted literal ("..." after an optional prefix); `q` is the quote.
  Status string_lit(size_t start, size_t q) {
    size_t i = q + 1;
    while (true) {
      if (i >= src_.size()) return error_at(start, "unterminated double quote string");
      char c = src_[i];
      if (c == '\\') {
        // Skips the escaped byte unseen, so `\"` does not end the string. A backslash as the last
        // byte takes `i` past the end, which the check at the top of the loop reports. Escapes are
        // not validated here.
        i += 2;
      } else if (c == '"') {
        break;
      } else {
        ++i;
      }
    }
    pos_ = i + 1;
    suffix();
    push_literal(start);
    return Status::Ok();
  }

  // A raw literal: r, br or cr, then `h` pointing at the hashes or quote.
  Status raw_string(size_t start, size_t h) {
    size_t hashes = 0;
    while (at(h) == '#') ++hashes, ++h;
    if (hashes > 255) {
      return error_at(start, "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols");
    }
    if (at(h) != '"') {
      return error_at(start, "found invalid character; only `#` is allowed in raw string delimitation");
    }
    // A quote ends the literal only when followed by at least as many hashes as opened it. In
    // `r#"a"b"#` the quote before `b` has none and is passed over; the last one has the required
    // one. Further hashes are left for the next token.
    size_t i = h + 1;
    while (true) {
      size_t q = src_.find('"', i);
      if (q == std::string_view::npos) return error_at(start, "unterminated raw string");
      size_t k = 0;
      while (k < hashes && at(q + 1 + k) == '#') ++k;
      if (k == hashes) {
        pos_ = q + 1 + hashes;
        break;
      }
      i = q + 1;
    }
    suffix();
    push_literal(start);
    return Status::Ok();
  }

  // A character or byte literal; `q` is the opening quote.
  Status char_lit(size_t start, size_t q) {
    size_t i = q + 1;
    if (at(i) == '\'') return error_at(start, "empty character literal");
    while (true) {
      if (i >= src_.size() || src_[i] == '\n') return error_at(start, "unterminated character literal");
      char c = src_[i];
      if (c == '\\') {
        i += 2;
      } else if (c == '\'') {
        break;
      } else {
        ++i;
      }
    }
    // Unescaped, the body is one character.
    if (src_[q + 1] != '\\') {
      size_t len;
      decode_utf8(src_, q + 1, len);
      if (q + 1 + len != i) return error_at(start, "character literal may only contain one codepoint");
    }
    pos_ = i + 1;
    suffix();
    push_literal(start);
    return Status::Ok();
  }

  // At `'`: a lifetime (`'a`, `'r#a`, `'_`) or a character literal.
  Status quote() {
    size_t start = pos_;
    size_t i = pos_ + 1;
    if (i >= src_.size()) return error_at(start, "unterminated character literal");
    size_t len;
    uint32_t cp = decode_utf8(src_, i, len);
    bool ident_like = cp != kBadUtf8 && (is_id_start(cp) || is_dec(src_[i]));
    // One character followed by a quote is a character literal, so `'a'` goes to char_lit() and
    // `'a` does not. Digits count as identifier-like only so that `'1a` reaches the clearer error
    // below.
    if (src_[i] == '\\' || !ident_like || at(i + len) == '\'') return char_lit(start, start);
    // A lifetime: the `'` joint to an identifier.
    size_t name = i;
    // Steps over `r#` only if an identifier follows; otherwise the lifetime is just `'r` and the
    // `#` is left as a separate token.
    if (src_[i] == 'r' && at(i + 1) == '#') {
      size_t l2;
      uint32_t c2 = i + 2 < src_.size() ? decode_utf8(src_, i + 2, l2) : kBadUtf8;
      if (c2 != kBadUtf8 && is_id_start(c2)) i += 2;
    }
    size_t end = ident_end(i);
    if (at(end) == '\'') return error_at(start, "character literal may only contain one codepoint");
    if (is_dec(src_[name])) return error_at(start, "lifetimes cannot start with a number");
    out_.push_punct('\'', Spacing::Joint, span_at(start));
    out_.push_ident(std::string(src_.substr(name, end - name)), span_at(name));
    pos_ = end;
    return Status::Ok();
  }

  // Finds the end of the number without computing its value; the token keeps the source text,
  // underscores included.
  Status number() {
    size_t start = pos_;
    size_t i = pos_;
    int base = 10;
    if (src_[i] == '0' && (at(i + 1) == 'x' || at(i + 1) == 'o' || at(i + 1) == 'b')) {
      base = at(i + 1) == 'x' ? 16 : at(i + 1) == 'o' ? 8 : 2;
      i += 2;
      bool any = false;
      while (i < src_.size() && (src_[i] == '_' || (base == 16 ? is_hex(src_[i]) : is_dec(src_[i])))) {
        if (src_[i] != '_') {
          // Any decimal digit is taken by the loop so that `0b12` is an error here instead of
          // splitting into `0b1` and `2`.
          if (base < 10 && src_[i] - '0' >= base) {
            return error_at(start, "invalid digit for a base " + std::to_string(base) + " literal");
          }
          any = true;
        }
        ++i;
      }
      // Underscores alone do not count, so `0x_` is refused.
      if (!any) return error_at(start, "no valid digits found for number");
    } else {
      while (i < src_.size() && (is_dec(src_[i]) || src_[i] == '_')) ++i;
    }
    // `1.` and `1.5` are floats; `1..2` is a range and `1.foo` a field or
    // method access on an integer.
    bool is_float = false;
    if (at(i) == '.' && at(i + 1) != '.') {
      size_t len;
      // At the end of the text 0 stands in for the next character. It is not an identifier start,
      // so a final `1.` is a float.
      uint32_t cp = i + 1 < src_.size() ? decode_utf8(src_, i + 1, len) : 0;
      if (cp == kBadUtf8 || !is_id_start(cp)) {
        is_float = true;
        ++i;
        if (is_dec(at(i))) {
          while (i < src_.size() && (is_dec(src_[i]) || src_[i] == '_')) ++i;
        }
      }
    }
    // In hexadecimal `e` is a digit and has already been consumed. Elsewhere it must begin an
    // exponent, so `1e5` is a float and `1em` an error rather than a suffix.
    if (base != 16 && (at(i) == 'e' || at(i) == 'E')) {
      is_float = true;
      ++i;
      if (at(i) == '+' || at(i) == '-') ++i;
      bool any = false;
      while (i < src_.size() && (is_dec(src_[i]) || src_[i] == '_')) any |= src_[i] != '_', ++i;
      if (!any) return error_at(start, "expected at least one digit in exponent");
    }
    // Checked after the fraction and exponent, since either can make the number a float: `0x1.5`
    // and `0b1e3` both end here. The name table is indexed by base, with entries at 2 and 8.
    if (is_float && base != 10) {
      static constexpr const char* kNames[] = {"", "", "binary", "", "", "", "", "", "octal"};
      return error_at(start, std::string(base == 16 ? "hexadecimal" : kNames[base]) +
                                 " float literal is not supported");
    }
    pos_ = i;
    suffix();
    push_literal(start);
    return Status::Ok();
  }
};

const char* open_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return "(";
    case Delimiter::Bracket: return "[";
    case Delimiter::Brace: return "{";
    case Delimiter::None: break;
  }
  return "";
}

// Appends one token's text.
void put_token(std::string& out, const Token& t) {
  switch (t.kind) {
    case TokenKind::Ident:
    case TokenKind::Literal: out += t.text; break;
    case TokenKind::Punct: out.push_back(t.punct); break;
    case TokenKind::Open: out += open_text(t.delim); break;
    case TokenKind::Close: out.push_back(closing_char(t.delim)); break;
  }
}

}  // namespace

Result<TokenStream> lex(std::string_view src, SourceMap* map, Span fallback) {
  return Lexer(src, map, fallback).run();
}

// Separates tokens with one space except after Joint punctuation, so that `+=` and `'a` come out
// whole. Spacing and line breaks of the source are not reproduced.
std::string to_string(const TokenStream& ts) {
  std::string out;
  out.reserve(ts.size() * 4);
  const Token* prev = nullptr;
  for (const Token& t : ts.tokens()) {
    // None delimiters have no text. `prev` is left alone, so spacing is decided between the tokens
    // actually printed.
    if ((t.kind == TokenKind::Open || t.kind == TokenKind::Close) && t.delim == Delimiter::None) continue;
    if (prev) {
      bool glue = prev->kind == TokenKind::Punct && prev->joint();
      // Joint `/` before `/` or `*` would print a comment opener.
      if (glue && prev->punct == '/' && t.kind == TokenKind::Punct && (t.punct == '/' || t.punct == '*')) glue = false;
      if (!glue) out.push_back(' ');
    }
    put_token(out, t);
    prev = &t;
  }
  return out;
}

// Prints each token as text@line:column, so `a` at the start of a text gives `a@1:1`. Unlike
// to_string() it shows None delimiters and puts a space even after Joint punctuation. `map` must
// be the one the spans were made with.
std::string to_debug_string(const TokenStream& ts, const SourceMap& map) {
  std::string out;
  for (const Token& t : ts.tokens()) {
    if (!out.empty()) out.push_back(' ');
    if (t.delim == Delimiter::None && (t.kind == TokenKind::Open || t.kind == TokenKind::Close)) {
      out += t.kind == TokenKind::Open ? "\xC2\xAB" : "\xC2\xBB";  // « »
    } else {
      put_token(out, t);
    }
    SourceMap::LineCol lc = map.get(t.span);
    out += '@';
    out += std::to_string(lc.line);
    out += ':';
    out += std::to_string(lc.col);
  }
  return out;
}

}  // namespace syntax

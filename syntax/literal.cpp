/*
 * Classifies the text of one literal token and decodes the values of string and integer literals.
 * classify_literal skips an optional prefix, finds where the quoted or raw body closes and checks
 * the rest as a suffix; numbers go through split_number instead. string_literal_value classifies
 * first and relies on that result when it computes offsets, while int_literal_digits calls
 * split_number directly and converts the digits to base ten. No state is kept between calls, and
 * text that fails these checks comes back as Unknown or nullopt.
 */
#include "syntax/literal.hpp"

#include <cstdint>
#include <vector>

namespace syntax {
namespace {

bool is_dec_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_dec_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a hex digit: other characters fall through to the upper-case formula and give a
// meaningless number.
int hex_value(char c) {
  if (is_dec_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
// Bytes from 0x80 up count as identifier characters without being decoded, so a non-ASCII suffix
// passes byte by byte. The cast matters where char is signed, since such bytes are negative there.
bool is_suffix_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// End of a raw literal whose hashes (or opening quote) start at `text[i]`,
// just after the prefix: the index past the closing quote and hashes, or npos
// when it does not close.
size_t raw_end(std::string_view text, size_t i) {
  size_t hashes = 0;
  while (i < text.size() && text[i] == '#') ++hashes, ++i;
  if (i >= text.size() || text[i] != '"') return std::string_view::npos;
  ++i;
  for (; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    size_t j = i + 1, h = 0;
    while (h < hashes && j < text.size() && text[j] == '#') ++h, ++j;
    // A quote followed by too few hashes belongs to the body: in `r#"a"b"#` the quote after `a` is
    // passed over. Surplus hashes stay behind the returned index, where suffix_ok rejects them.
    if (h == hashes) return j;
  }
  return std::string_view::npos;
}

// Index just past the closing quote of a quoted literal whose opening quote
// is at `i`, skipping backslash escapes; npos when unterminated.
size_t quoted_end(std::string_view text, size_t i, char quote) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Whatever byte follows the backslash is skipped, so `\"` does not close the literal but the
      // quote after `\\` does. A backslash at the very end runs i past the text and gives npos.
      ++i;
    } else if (text[i] == quote) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// True when text[i..] is empty or a valid suffix (an identifier).
bool suffix_ok(std::string_view text, size_t i) {
  if (i >= text.size()) return true;
  if (!is_suffix_start(text[i])) return false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (!is_suffix_start(c) && !is_dec_digit(c)) return false;
  }
  return true;
}

bool is_float_suffix(std::string_view s) { return s == "f16" || s == "f32" || s == "f64" || s == "f128"; }

// Shape of a number literal without its sign.
struct NumberParts {
  int base = 10;
  // Both views point into the text given to split_number, which must outlive them.
  std::string_view digits;  // with `_`, without the base prefix
  std::string_view suffix;
  bool is_float = false;
};

// Splits a number literal; false when it is not one.
bool split_number(std::string_view t, NumberParts& out) {
  if (t.empty() || !is_dec_digit(t[0])) return false;
  size_t i = 0;
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'o' || t[1] == 'b')) {
    out.base = t[1] == 'x' ? 16 : t[1] == 'o' ? 8 : 2;
    i = 2;
    size_t start = i;
    bool any = false;
    // Hex digits are taken greedily, so `0x1f_u8` splits into digits `1f_` and suffix `u8`, while
    // `0x1f32` has no suffix. For octal and binary the scan takes any decimal digit, so `0b12`
    // fails on its `2`.
    while (i < t.size() && (t[i] == '_' || (out.base == 16 ? is_hex_digit(t[i]) : is_dec_digit(t[i])))) {
      if (t[i] != '_') {
        if (hex_value(t[i]) >= out.base) return false;
        any = true;
      }
      ++i;
    }
    if (!any) return false;
    out.digits = t.substr(start, i - start);
    out.suffix = t.substr(i);
    return suffix_ok(t, i);
  }
  while (i < t.size() && (is_dec_digit(t[i]) || t[i] == '_')) ++i;
  out.digits = t.substr(0, i);
  if (i < t.size() && t[i] == '.') {
    out.is_float = true;
    ++i;
    // `1.` alone is a float; after the point come digits or nothing.
    if (i < t.size() && !is_dec_digit(t[i])) return false;
    while (i < t.size() && (is_dec_digit(t[i]) || t[i] == '_')) ++i;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    out.is_float = true;
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    // Underscores alone make no exponent: `1e_3` passes, `1e_` and `1e+` fail.
    bool any = false;
    while (i < t.size() && (is_dec_digit(t[i]) || t[i] == '_')) any |= t[i] != '_', ++i;
    if (!any) return false;
  }
  out.suffix = t.substr(i);
  if (!suffix_ok(t, i)) return false;
  // `2f32` has neither point nor exponent, so its suffix alone makes it a float.
  if (is_float_suffix(out.suffix)) out.is_float = true;
  return true;
}

// Resolves the escapes of an ordinary string body (between the quotes).
std::optional<std::string> unescape(std::string_view body) {
  std::string out;
  // No escape yields more bytes than it takes up in the source, so this is enough room.
  out.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;  // CRLF reads as LF
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // From here each case must leave i on the last byte it consumed, because the loop's own ++i
    // then steps past it.
    if (++i >= body.size()) return std::nullopt;
    switch (body[i]) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case '\\': out.push_back('\\'); break;
      case '0': out.push_back('\0'); break;
      case '\'': out.push_back('\''); break;
      case '"': out.push_back('"'); break;
      case 'x': {
        if (i + 2 >= body.size() || !is_hex_digit(body[i + 1]) || !is_hex_digit(body[i + 2])) return std::nullopt;
        int v = hex_value(body[i + 1]) * 16 + hex_value(body[i + 2]);
        // A higher value would put a lone non-ASCII byte into the UTF-8 result.
        if (v > 0x7F) return std::nullopt;
        out.push_back(static_cast<char>(v));
        i += 2;
        break;
      }
      case 'u': {
        if (i + 1 >= body.size() || body[i + 1] != '{') return std::nullopt;
        i += 2;
        uint32_t v = 0;
        int ndigits = 0;
        while (i < body.size() && body[i] != '}') {
          char d = body[i++];
          if (d == '_' && ndigits > 0) continue;
          // Six digits at most keep v below 2^24, so it cannot overflow before the range check.
          if (!is_hex_digit(d) || ++ndigits > 6) return std::nullopt;
          v = v * 16 + static_cast<uint32_t>(hex_value(d));
        }
        if (i >= body.size() || ndigits == 0) return std::nullopt;
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
        append_utf8(out, v);
        break;
      }
      case '\n':
      case '\r': {
        // Line continuation: the newline and the whitespace after it vanish.
        if (body[i] == '\r' && (i + 1 >= body.size() || body[i + 1] != '\n')) return std::nullopt;
        // After a CRLF, i is still on the `\r`; this loop takes the `\n` too, along with blank
        // lines and indentation.
        while (i + 1 < body.size() &&
               (body[i + 1] == ' ' || body[i + 1] == '\t' || body[i + 1] == '\n' || body[i + 1] == '\r')) {
          ++i;
        }
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace

// The lead byte holds the high bits and each later byte six more: U+00E9 becomes 0xC3 (0xC0 | 3)
// and 0xA9 (0x80 | 0x29). Surrogates are not filtered here; unescape rejects them before it calls
// this.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

LitKind classify_literal(std::string_view t) {
  if (t.empty()) return LitKind::Unknown;
  if (t[0] == '-') {
    NumberParts p;
    if (!split_number(t.substr(1), p)) return LitKind::Unknown;
    return p.is_float ? LitKind::Float : LitKind::Int;
  }
  if (is_dec_digit(t[0])) {
    NumberParts p;
    if (!split_number(t, p)) return LitKind::Unknown;
    return p.is_float ? LitKind::Float : LitKind::Int;
  }
  // Prefix, then the quoted or raw body, then an optional suffix.
  size_t i = (t[0] == 'b' || t[0] == 'c') ? 1 : 0;
  bool raw = i < t.size() && t[i] == 'r';
  if (raw) ++i;
  LitKind kind;
  std::string_view prefix = t.substr(0, i);
  size_t end;
  if (raw) {
    end = raw_end(t, i);
    if (prefix == "r") kind = LitKind::RawStr;
    else if (prefix == "br") kind = LitKind::RawByteStr;
    else if (prefix == "cr") kind = LitKind::RawCStr;
    else return LitKind::Unknown;
  } else if (i < t.size() && t[i] == '"') {
    end = quoted_end(t, i, '"');
    if (prefix.empty()) kind = LitKind::Str;
    else if (prefix == "b") kind = LitKind::ByteStr;
    else kind = LitKind::CStr;
  } else if (i < t.size() && t[i] == '\'' && prefix != "c") {
    end = quoted_end(t, i, '\'');
    kind = prefix.empty() ? LitKind::Char : LitKind::Byte;
  } else {
    return LitKind::Unknown;
  }
  // The npos test has to be there, since suffix_ok takes an index past the end as an empty suffix.
  // Escapes are not checked here: `"\q"` is a Str, and string_literal_value then returns nullopt.
  if (end == std::string_view::npos || !suffix_ok(t, end)) return LitKind::Unknown;
  return kind;
}

std::optional<std::string> string_literal_value(std::string_view t) {
  LitKind k = classify_literal(t);
  if (k == LitKind::RawStr) {
    size_t hashes = 0;
    while (1 + hashes < t.size() && t[1 + hashes] == '#') ++hashes;
    size_t end = raw_end(t, 1);
    // Body between `r#"` and `"#`.
    size_t body_start = 2 + hashes;
    // For `r#"ab"#`, hashes is 1 and end is 7, so the body is [3, 5). Taking end from raw_end
    // leaves out a suffix.
    size_t body_end = end - 1 - hashes;
    std::string out;
    out.reserve(body_end - body_start);
    for (size_t i = body_start; i < body_end; ++i) {
      if (t[i] == '\r' && i + 1 < body_end && t[i + 1] == '\n') continue;
      out.push_back(t[i]);
    }
    return out;
  }
  if (k != LitKind::Str) return std::nullopt;
  size_t end = quoted_end(t, 0, '"');
  // For `"ab"x`, end is 4, so the two bytes from index 1 are the body.
  return unescape(t.substr(1, end - 2));
}

std::optional<IntDigits> int_literal_digits(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  std::string_view t = negative ? text.substr(1) : text;
  NumberParts p;
  if (!split_number(t, p) || p.is_float) return std::nullopt;
  IntDigits out;
  out.suffix = std::string(p.suffix);
  // Arbitrary precision: little-endian limbs of base 10^9, so that values
  // beyond 64 bits still come out exactly.
  constexpr uint32_t kLimb = 1000000000;
  // One zero limb lets `0` print as a digit and makes leading zeros vanish.
  std::vector<uint32_t> limbs{0};
  for (char c : p.digits) {
    if (c == '_') continue;
    uint64_t carry = static_cast<uint64_t>(hex_value(c));
    for (uint32_t& l : limbs) {
      // Each digit multiplies the whole number by the base and adds itself: 0xff goes 15, then 15
      // * 16 + 15 = 255. The carry out of a limb stays below the base, so one new limb at most is
      // needed per digit.
      uint64_t v = static_cast<uint64_t>(l) * static_cast<uint64_t>(p.base) + carry;
      l = static_cast<uint32_t>(v % kLimb);
      carry = v / kLimb;
    }
    if (carry) limbs.push_back(static_cast<uint32_t>(carry));
  }
  if (negative) out.base10.push_back('-');
  out.base10 += std::to_string(limbs.back());
  for (size_t i = limbs.size() - 1; i-- > 0;) {
    std::string part = std::to_string(limbs[i]);
    // Lower limbs need their leading zeros back: {5, 1} prints as 1000000005, not 15. The top limb
    // is printed without padding.
    out.base10.append(9 - part.size(), '0');
    out.base10 += part;
  }
  return out;
}

}  // namespace syntax

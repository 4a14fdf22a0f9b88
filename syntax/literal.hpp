// Literal tokens: classification and decoding of the values the macro reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace syntax {

enum class LitKind : uint8_t {
  Str,         // "..."
  RawStr,      // r"...", r#"..."#
  ByteStr,     // b"..."
  RawByteStr,  // br"..."
  CStr,        // c"..."
  RawCStr,     // cr"..."
  Char,        // 'a'
  Byte,        // b'a'
  Int,         // 12, 0x1f_u8, -3
  Float,       // 1.5, 1e3, 2f32
  Unknown,
};

// Kind of a literal token's text (a leading `-` is allowed for numbers).
LitKind classify_literal(std::string_view text);
inline bool is_string_literal(std::string_view text) {
  LitKind k = classify_literal(text);
  return k == LitKind::Str || k == LitKind::RawStr;
}

// The value of a string literal (ordinary or raw; a suffix is ignored) with
// every escape resolved; nullopt for any other literal or a malformed one.
std::optional<std::string> string_literal_value(std::string_view text);

// The digits of an integer literal in base ten: base prefix converted, `_`
// separators and the suffix removed, a leading `-` kept for a negative
// literal. nullopt for anything that is not an integer literal.
struct IntDigits {
  std::string base10;  // e.g. "-255" for -0xff_i32
  std::string suffix;  // e.g. "i32"; empty when none
};
std::optional<IntDigits> int_literal_digits(std::string_view text);

// Appends the UTF-8 encoding of the code point `cp` (at most 0x10FFFF).
void append_utf8(std::string& out, uint32_t cp);

}  // namespace syntax

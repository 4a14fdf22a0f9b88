/*
 * Turns text into the source of a Rust string literal, and errors into tokens that make rustc
 * report them. Each message of an error becomes its own macro call, with its text escaped in the
 * plain style.
 */
#include "syntax/error.hpp"

#include <cstdio>

namespace syntax {

std::string quote_string(std::string_view text, QuoteStyle style) {
  const bool doc = style == QuoteStyle::Doc;
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Drops just the `\r` of a pair; the `\n` is escaped on the next turn. A lone `\r` still
    // becomes an escape.
    if (doc && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\'': out += doc ? "\\'" : "'"; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          if (doc) {
            std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          } else {
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
          }
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

void Error::to_compile_error(TokenStream& out) const {
  for (const Message& m : msgs_) {
    out.push_op("::", m.start);
    out.push_ident("core", m.start);
    out.push_op("::", m.start);
    out.push_ident("compile_error", m.start);
    out.push_punct('!', Spacing::Alone, m.start);
    size_t g = out.open_group(Delimiter::Brace, m.end);
    out.push_literal(quote_string(m.text), m.end);
    out.close_group(g);
  }
}

TokenStream Error::to_compile_error() const {
  TokenStream out;
  to_compile_error(out);
  return out;
}

}  // namespace syntax

#include "syntax/error.hpp"

#include <cstdio>

namespace syntax {

std::string quote_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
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

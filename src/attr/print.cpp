// Constructors, the level and target questions, and token output of the
// argument model.
#include <functional>

#include "src/attr/args.hpp"

namespace morvane::attr {

using syntax::Delimiter;
using syntax::Span;
using syntax::Spacing;
using syntax::TokenStream;

// The constructor sets only the case and leaves `path_` empty, so the path has to be stored here
// for `print_tokens` to have something to print.
Level Level::from_path(syntax::Node path) {
  Level l(Path);
  l.path_ = std::move(path);
  return l;
}

void Level::print_tokens(TokenStream& out) const {
  if (c_ == Path) {
    if (path_) path_->print(out);
    return;
  }
  // Indexed by the enum value, so the order must match `Case`: `Info` is 2 and gives "INFO".
  // `Path` is 5, past the end of the table, and has to be handled before this point.
  static constexpr const char* kNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
  const Span cs = Span::call_site();
  // The leading `::` makes the path start at a crate name, so an item called `morvane` in the
  // user's module does not capture it.
  out.push_op("::", cs);
  out.push_ident("morvane", cs);
  out.push_op("::", cs);
  out.push_ident("Level", cs);
  out.push_op("::", cs);
  out.push_ident(kNames[c_], cs);
}

LitStrOrIdent LitStrOrIdent::LitStr(syntax::Token lit) { return LitStrOrIdent(Kind::LitStr, std::move(lit)); }
LitStrOrIdent LitStrOrIdent::Ident(syntax::Token ident) { return LitStrOrIdent(Kind::Ident, std::move(ident)); }

void LitStrOrIdent::print_tokens(TokenStream& out) const { out.append_token(tok_); }

void FieldKind::print_tokens(TokenStream& out) const {
  if (c_ == Debug) out.push_punct('?', Spacing::Alone, Span::call_site());
  if (c_ == Display) out.push_punct('%', Spacing::Alone, Span::call_site());
}

// A new `FieldName` starts as `Dotted`, so the kind must be set along with the expression; the
// identifier and dot lists stay empty.
FieldName FieldName::Braced(syntax::Node expr) {
  FieldName n;
  n.kind_ = Kind::Braced;
  n.expr_ = std::move(expr);
  return n;
}

FieldName FieldName::Dotted(std::vector<syntax::Token> idents, std::vector<syntax::Token> dots) {
  FieldName n;
  n.kind_ = Kind::Dotted;
  n.idents_ = std::move(idents);
  n.dots_ = std::move(dots);
  return n;
}

void FieldName::print_tokens(TokenStream& out) const {
  if (kind_ == Kind::Braced) {
    size_t g = out.open_group(Delimiter::Brace, Span::call_site());
    expr_.print(out);
    out.close_group(g);
    return;
  }
  for (size_t i = 0; i < idents_.size(); ++i) {
    // Dot i - 1 stands between identifiers i - 1 and i, so three identifiers and two dots print as
    // `a.b.c`. If the dot list is too short, the separator is left out rather than read past the
    // end.
    if (i > 0 && i - 1 < dots_.size()) out.append_token(dots_[i - 1]);
    out.append_token(idents_[i]);
  }
}

// With a value, the sigil is printed after the `=` even if it was written before the name: `?a =
// x` comes out as `a = ?x`. In `?a = %x` the parser has already let the second sigil replace the
// first, giving `a = %x`.
void Field::print_tokens(TokenStream& out) const {
  const Span cs = Span::call_site();
  if (value) {
    name.print_tokens(out);
    out.push_punct('=', Spacing::Alone, cs);
    kind.print_tokens(out);
    value->print(out);
  } else if (kind == FieldKind::Value) {
    // A bare `a` becomes `a = ::morvane::field::Empty`, which declares the field without recording
    // a value.
    name.print_tokens(out);
    out.push_punct('=', Spacing::Alone, cs);
    out.push_op("::", cs);
    out.push_ident("morvane", cs);
    out.push_op("::", cs);
    out.push_ident("field", cs);
    out.push_op("::", cs);
    out.push_ident("Empty", cs);
  } else {
    kind.print_tokens(out);
    name.print_tokens(out);
  }
}

// No separator is added here. If the last entry was written without a comma, a caller that appends
// more fields has to supply one first.
void Fields::print_tokens(TokenStream& out) const {
  for (const Entry& e : entries) {
    e.field.print_tokens(out);
    if (e.comma) out.append_token(*e.comma);
  }
}

Level EventArgs::level(Level default_level) const { return given_level ? *given_level : default_level; }

// The hash must use the text alone because `IdentTextEq` does. Two `a` tokens with different spans
// then count as equal, which is how `skip(a, a)` is caught as a repetition.
size_t IdentTextHash::operator()(const syntax::Token& t) const { return std::hash<std::string>{}(t.text); }

Level InstrumentArgs::level() const { return given_level ? *given_level : Level(Level::Info); }

// A target given as an identifier is printed bare, a string literal with its quotes.
TokenStream InstrumentArgs::target() const {
  TokenStream out;
  if (given_target) {
    given_target->print_tokens(out);
    return out;
  }
  // The macro call is emitted unexpanded, so it yields the module path of the place where the
  // generated code ends up.
  const Span cs = Span::call_site();
  out.push_ident("module_path", cs);
  out.push_punct('!', Spacing::Alone, cs);
  out.push_group(Delimiter::Parenthesis, cs, TokenStream());
  return out;
}

}  // namespace morvane::attr

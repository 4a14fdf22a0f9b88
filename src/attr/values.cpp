// Parsers of the option values: levels, names and targets, the `fields` list
// and the options of `err` / `ret`.
#include <cctype>
#include <charconv>
#include <string>
#include <string_view>

#include "src/attr/args.hpp"
#include "src/attr/kw.hpp"
#include "syntax/literal.hpp"
#include "syntax/parser.hpp"

namespace morvane::attr {

using syntax::Delimiter;
using syntax::LitKind;
using syntax::Node;
using syntax::NodeKind;
using syntax::Status;
using syntax::Token;

namespace {

constexpr std::string_view kVerbosityMsg =
    "unknown verbosity level, expected one of \"trace\", \"debug\", \"info\", \"warn\", or \"error\", or a number "
    "1-5";

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

bool is_int_literal(const Token* t) {
  return t && t->is_literal() && syntax::classify_literal(t->text) == LitKind::Int;
}

// An integer literal, or `-` followed by one (the compiler hands a negative
// number over as two tokens; they read as one negative literal). Both are
// looked for through invisible groups: a `-1` fragment is a group around
// the two.
bool peek_int(const ParseStream& in) {
  const Token* t = in.peek_token();
  if (is_int_literal(t)) return true;
  return in.peek_punct('-') && is_int_literal(in.peek_token_at(1));
}

// Consumes what peek_int accepted, as one literal token.
Token take_int(ParseStream& in) {
  if (!in.peek_punct('-')) return in.take();
  Token minus = in.take();
  Token lit = in.take();
  lit.text.insert(0, "-");
  lit.span = minus.span;
  return lit;
}

bool is_path_segment_keyword(std::string_view t) {
  return t == "self" || t == "super" || t == "crate" || t == "Self";
}

// The path of a level: identifiers joined by `::`, each optionally followed
// by generic arguments (`<...>` or `::<...>`). Unlike a type path, no
// parenthesized arguments: `level = f()` leaves `()` to the caller.
Result<Node> parse_level_path(ParseStream& in) {
  Node path(NodeKind::Path);
  for (bool first = true;; first = false) {
    const Token* t = in.peek_token();
    if (!first && !(t && t->is_ident() && (!syntax::is_keyword(t->text) || is_path_segment_keyword(t->text)))) {
      return in.error("expected identifier");
    }
    Node seg(NodeKind::PathSegment);
    in.take_into(seg);
    const Token* lt = in.peek_token_at(2);
    if (in.peek_op("::") && lt && lt->is_punct('<')) {
      in.take_into(seg);
      in.take_into(seg);
      TRY_ASSIGN(Node args, syntax::parse_generic_args(in));
      seg.push(std::move(args));
    } else if (in.peek_punct('<')) {
      TRY_ASSIGN(Node args, syntax::parse_generic_args(in));
      seg.push(std::move(args));
    }
    path.push(std::move(seg));
    if (!in.peek_op("::")) break;
    in.take_into(path);
    in.take_into(path);
  }
  return path;
}

// `%` (Display) or `?` (Debug) before a field's name or value; `kind` is
// left as it is when neither stands next.
void take_sigil(ParseStream& in, FieldKind& kind) {
  if (in.peek_punct('%')) {
    (void)in.take();
    kind = FieldKind::Display;
  } else if (in.peek_punct('?')) {
    (void)in.take();
    kind = FieldKind::Debug;
  }
}

}  // namespace

bool is_level(const Token& lit, uint64_t level) {
  auto digits = syntax::int_literal_digits(lit.text);
  if (!digits || digits->base10.empty() || digits->base10[0] == '-') return false;
  const std::string& d = digits->base10;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), v);
  if (ec != std::errc() || end != d.data() + d.size()) return false;
  return v == level;
}

Result<Level> Level::parse(ParseStream& in) {
  TRY(kw::level::parse(in));
  Node scratch(NodeKind::Verbatim);
  TRY(in.expect_punct(scratch, '='));
  syntax::Lookahead1 la(in);
  if (la.peek_lit_str()) {
    Token lit = in.take();
    std::string value = syntax::string_literal_value(lit.text).value_or(std::string());
    static constexpr std::string_view kNames[] = {"trace", "debug", "info", "warn", "error"};
    for (int i = 0; i < 5; ++i) {
      if (ascii_iequal(value, kNames[i])) return Level(static_cast<Case>(i));
    }
    return in.error(kVerbosityMsg);
  }
  if (la.check(peek_int(in), "integer literal")) {
    Token lit = take_int(in);
    for (uint64_t n = 1; n <= 5; ++n) {
      if (is_level(lit, n)) return Level(static_cast<Case>(n - 1));
    }
    return in.error(kVerbosityMsg);
  }
  if (la.peek_non_keyword_ident()) {
    TRY_ASSIGN(Node path, parse_level_path(in));
    // A path read from inside an invisible group may hold the group's close.
    syntax::drop_unmatched_invisible_delims(path);
    return Level::from_path(std::move(path));
  }
  return la.error();
}

// Both alternatives are tried at the same token: a literal that is not a
// string (a number, a char, `true`, `-1`) is refused where it stands.
Result<LitStrOrIdent> LitStrOrIdent::parse(ParseStream& in) {
  const Token* t = in.peek_token();
  if (t && t->is_literal() && syntax::is_string_literal(t->text)) return LitStr(in.take());
  if (in.peek_non_keyword_ident()) return Ident(in.take());
  if (t && t->is_ident() && t->text != "true" && t->text != "false") {
    return in.error_at_next("expected identifier, found keyword `" + t->text + "`");
  }
  return in.error("expected identifier");
}

Result<Field> Field::parse(ParseStream& in) {
  FieldKind kind = FieldKind::Value;
  take_sigil(in, kind);

  std::optional<FieldName> name;
  if (in.peek_group(Delimiter::Brace)) {
    Node scratch(NodeKind::Verbatim);
    // Scoped so that a remainder after the expression is recorded before the
    // rest of the list is read.
    TRY_ASSIGN(auto group, in.enter_group(scratch, Delimiter::Brace, "expected curly braces"));
    TRY_ASSIGN(Node expr, syntax::parse_expr(group.content));
    syntax::drop_unmatched_invisible_delims(expr);
    name = FieldName::Braced(std::move(expr));
  } else {
    std::vector<Token> idents;
    std::vector<Token> dots;
    if (!in.peek_ident()) return in.error("expected ident");
    idents.push_back(in.take());
    while (in.peek_punct('.')) {
      dots.push_back(in.take());
      if (!in.peek_ident()) return in.error("expected ident");
      idents.push_back(in.take());
    }
    name = FieldName::Dotted(std::move(idents), std::move(dots));
  }

  std::optional<Node> value;
  if (in.peek_punct('=')) {
    (void)in.take();
    take_sigil(in, kind);
    TRY_ASSIGN(Node expr, syntax::parse_expr(in));
    // A value read from inside an invisible group may hold the group's close.
    syntax::drop_unmatched_invisible_delims(expr);
    value = std::move(expr);
  }
  return Field{std::move(*name), std::move(value), kind};
}

Result<Fields> Fields::parse(ParseStream& in) {
  TRY(kw::fields::parse(in));
  Node scratch(NodeKind::Verbatim);
  TRY_ASSIGN(auto group, in.enter_group(scratch, Delimiter::Parenthesis, "expected parentheses"));
  ParseStream& c = group.content;
  Fields out;
  while (!c.is_empty()) {
    TRY_ASSIGN(Field f, Field::parse(c));
    out.entries.push_back({std::move(f), std::nullopt});
    if (c.is_empty()) break;
    if (!c.peek_punct(',')) return c.error_at_next("expected `,`");
    out.entries.back().comma = c.take();
  }
  return out;
}

namespace {

// One option inside `err(...)` / `ret(...)`: a level, a format mode, or
// nothing.
Status event_arg(ParseStream& in, EventArgs& args) {
  if (kw::level::peek(in)) {
    if (args.given_level) return in.error("expected only a single `level` argument");
    TRY_ASSIGN(Level l, Level::parse(in));
    args.given_level = std::move(l);
    return Status::Ok();
  }
  if (args.format_mode != FormatMode::Default) return in.error("expected only a single format argument");
  if (in.peek_non_keyword_ident()) {
    Token id = in.take();
    if (id.text == "Debug") {
      args.format_mode = FormatMode::Debug;
    } else if (id.text == "Display") {
      args.format_mode = FormatMode::Display;
    } else {
      return syntax::Error(id.span, "unknown event formatting mode, expected either `Debug` or `Display`");
    }
  }
  return Status::Ok();
}

}  // namespace

Result<EventArgs> EventArgs::parse(ParseStream& in) {
  EventArgs args;
  if (!in.peek_group(Delimiter::Parenthesis)) return args;
  Node scratch(NodeKind::Verbatim);
  TRY_ASSIGN(auto group, in.enter_group(scratch, Delimiter::Parenthesis, "expected parentheses"));
  ParseStream& c = group.content;
  TRY(event_arg(c, args));
  if (c.is_empty()) return args;
  if (c.peek_punct(',')) {
    (void)c.take();
    TRY(event_arg(c, args));
    // Anything after the second option is left for the whole-stream parse
    // to report.
    return args;
  }
  return c.error("expected `,` or `)`");
}

}  // namespace morvane::attr

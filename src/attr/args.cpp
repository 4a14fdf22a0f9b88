// The argument-list parser: options in any order, commas optional, repeated
// options refused, unrecognised token trees recorded as warnings.
#include "src/attr/args.hpp"

#include <string>
#include <string_view>

#include "syntax/literal.hpp"

#include "src/attr/kw.hpp"
#include "syntax/parser.hpp"

namespace morvane::attr {

using syntax::Delimiter;
using syntax::Node;
using syntax::NodeKind;
using syntax::Span;
using syntax::Token;

Result<Skips> Skips::parse(ParseStream& in) {
  TRY(kw::skip::parse(in));
  Node scratch(NodeKind::Verbatim);
  TRY_ASSIGN(auto group, in.enter_group(scratch, Delimiter::Parenthesis, "expected parentheses"));
  ParseStream& c = group.content;
  // The whole list is read before repetitions are looked for, so a syntax
  // error later in the list wins over an earlier repetition.
  std::vector<Token> idents;
  while (!c.is_empty()) {
    if (!c.peek_ident()) return c.error("expected ident");
    idents.push_back(c.take());
    if (c.is_empty()) break;
    if (!c.peek_punct(',')) return c.error_at_next("expected `,`");
    (void)c.take();
  }
  Skips out;
  out.idents.reserve(idents.size());
  for (Token& id : idents) {
    Span s = id.span;
    if (!out.idents.insert(std::move(id)).second) return Error(s, "tried to skip the same field twice");
  }
  return out;
}

template <typename Kw>
Result<StrArg<Kw>> StrArg<Kw>::parse(ParseStream& in) {
  TRY(Kw::parse(in));
  Node scratch(NodeKind::Verbatim);
  TRY(in.expect_punct(scratch, '='));
  TRY_ASSIGN(LitStrOrIdent value, LitStrOrIdent::parse(in));
  return StrArg<Kw>{std::move(value)};
}

template <typename Kw>
Result<ExprArg<Kw>> ExprArg<Kw>::parse(ParseStream& in) {
  TRY(Kw::parse(in));
  Node scratch(NodeKind::Verbatim);
  TRY(in.expect_punct(scratch, '='));
  TRY_ASSIGN(Node value, syntax::parse_expr(in));
  // Read from inside an invisible group, the value holds that group's
  // closing delimiter but not its opening one; the value is emitted alone.
  syntax::drop_unmatched_invisible_delims(value);
  return ExprArg<Kw>{std::move(value)};
}

template struct StrArg<kw::name>;
template struct StrArg<kw::target>;
template struct ExprArg<kw::parent>;
template struct ExprArg<kw::follows_from>;

namespace {

// The message of the top-level lookahead when none of its twelve
// alternatives matched: their display texts in the order they are tried.
const std::string& unrecognised_message() {
  static const std::string msg = [] {
    const std::string_view texts[] = {
        kw::name::display,     "string literal",    kw::target::display, kw::parent::display,
        kw::follows_from::display, kw::level::display, kw::skip::display,   kw::skip_all::display,
        kw::fields::display,   kw::err::display,    kw::ret::display,    "`,`",
    };
    std::string m = "expected one of: ";
    for (size_t i = 0; i < std::size(texts); ++i) {
      if (i) m += ", ";
      m += texts[i];
    }
    return m;
  }();
  return msg;
}

// Moves the read position past the opening delimiters of the invisible
// groups that start here, so that the next tree is a token, a group with
// visible delimiters, or the end of an empty invisible group. The closing
// delimiters stay ahead, where the argument loop passes over them.
void step_into_invisible(ParseStream& in) {
  for (const Token* t = in.peek_tree(); t && t->is_open(Delimiter::None); t = in.peek_tree()) in.reset(in.pos() + 1);
}

bool peek_lit_str(const ParseStream& in) {
  const Token* t = in.peek_token();
  return t && t->is_literal() && syntax::is_string_literal(t->text);
}

}  // namespace

Result<InstrumentArgs> InstrumentArgs::parse(ParseStream& in) {
  InstrumentArgs args;
  // A repeated or conflicting option is refused at its first token, before
  // its value is read.
  auto refuse = [&in](std::string_view msg) { return in.error(msg); };
  while (!in.is_empty()) {
    if (!in.peek_token()) {
      // No token before the next closing invisible delimiter: an empty
      // group (a fragment that matched nothing) or the end of a group the
      // read stepped into. Neither is an argument.
      step_into_invisible(in);
      if (in.is_empty()) break;
      Node scratch(NodeKind::Verbatim);
      in.take_tree_into(scratch);
      continue;
    }
    // The alternatives are tested in the order of the lookahead's message.
    if (kw::name::peek(in)) {
      if (args.span_name) return refuse("expected only a single `name` argument");
      TRY_ASSIGN(auto a, StrArg<kw::name>::parse(in));
      args.span_name = std::move(a.value);
    } else if (peek_lit_str(in)) {
      if (args.span_name) return refuse("expected only a single `name` argument");
      TRY_ASSIGN(LitStrOrIdent v, LitStrOrIdent::parse(in));
      args.span_name = std::move(v);
    } else if (kw::target::peek(in)) {
      if (args.given_target) return refuse("expected only a single `target` argument");
      TRY_ASSIGN(auto a, StrArg<kw::target>::parse(in));
      args.given_target = std::move(a.value);
    } else if (kw::parent::peek(in)) {
      if (args.parent) return refuse("expected only a single `parent` argument");
      TRY_ASSIGN(auto a, ExprArg<kw::parent>::parse(in));
      args.parent = std::move(a.value);
    } else if (kw::follows_from::peek(in)) {
      if (args.follows_from) return refuse("expected only a single `follows_from` argument");
      TRY_ASSIGN(auto a, ExprArg<kw::follows_from>::parse(in));
      args.follows_from = std::move(a.value);
    } else if (kw::level::peek(in)) {
      if (args.given_level) return refuse("expected only a single `level` argument");
      TRY_ASSIGN(Level l, Level::parse(in));
      args.given_level = std::move(l);
    } else if (kw::skip::peek(in)) {
      // An earlier `skip()` with an empty list is replaced.
      if (!args.skipped_params.empty()) return refuse("expected only a single `skip` argument");
      if (args.skip_all) return refuse("expected either `skip` or `skip_all` argument");
      TRY_ASSIGN(Skips s, Skips::parse(in));
      args.skipped_params = std::move(s.idents);
    } else if (kw::skip_all::peek(in)) {
      if (args.skip_all) return refuse("expected only a single `skip_all` argument");
      if (!args.skipped_params.empty()) return refuse("expected either `skip` or `skip_all` argument");
      TRY(kw::skip_all::parse(in));
      args.skip_all = true;
    } else if (kw::fields::peek(in)) {
      if (args.fields) return refuse("expected only a single `fields` argument");
      TRY_ASSIGN(Fields f, Fields::parse(in));
      args.fields = std::move(f);
    } else if (kw::err::peek(in)) {
      // A later `err` replaces an earlier one whole.
      TRY(kw::err::parse(in));
      TRY_ASSIGN(EventArgs e, EventArgs::parse(in));
      args.err_options = std::move(e);
    } else if (kw::ret::peek(in)) {
      TRY(kw::ret::parse(in));
      TRY_ASSIGN(EventArgs e, EventArgs::parse(in));
      args.ret_options = std::move(e);
    } else if (in.peek_punct(',')) {
      (void)in.take();
    } else {
      // Not an error: one warning per unrecognised token tree, which is
      // passed over whole (a group with all it holds). An invisible group
      // around it may hold further arguments: only the tree is dropped.
      args.input_warnings.push_back(in.error(unrecognised_message()));
      step_into_invisible(in);
      Node scratch(NodeKind::Verbatim);
      in.take_tree_into(scratch);
    }
  }
  return args;
}

}  // namespace morvane::attr

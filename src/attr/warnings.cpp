// The deprecation-warning block: for each unrecognised piece of the argument
// list, a deprecated constant declared and used inside its own block, so the
// compiler reports a warning at that piece.
//
//   #[warn(deprecated)] {
//     #[deprecated(since = "not actually deprecated", note = "found unrecognized input, ...")]
//     const MORVANE_INSTRUMENT_WARNING: () = ();
//     let _ = MORVANE_INSTRUMENT_WARNING;
//   }
#include <string>

#include "src/attr/args.hpp"

namespace morvane::attr {

using syntax::Delimiter;
using syntax::Span;
using syntax::Spacing;
using syntax::TokenStream;

namespace {

// One warning's tokens, every one (group delimiters included) spanned at w.
void push_warning(TokenStream& out, const Error& warning) {
  const Span w = warning.span();
  auto punct = [&](char c) { out.push_punct(c, Spacing::Alone, w); };
  auto ident = [&](const char* t) { out.push_ident(t, w); };
  auto empty_parens = [&] { out.close_group(out.open_group(Delimiter::Parenthesis, w)); };

  punct('#');
  size_t lint = out.open_group(Delimiter::Bracket, w);
  ident("warn");
  size_t lint_args = out.open_group(Delimiter::Parenthesis, w);
  ident("deprecated");
  out.close_group(lint_args);
  out.close_group(lint);

  size_t block = out.open_group(Delimiter::Brace, w);
  punct('#');
  size_t attr = out.open_group(Delimiter::Bracket, w);
  ident("deprecated");
  size_t attr_args = out.open_group(Delimiter::Parenthesis, w);
  ident("since");
  punct('=');
  out.push_literal(syntax::quote_string("not actually deprecated"), w);
  punct(',');
  ident("note");
  punct('=');
  out.push_literal(syntax::quote_string("found unrecognized input, " + warning.message()), w);
  out.close_group(attr_args);
  out.close_group(attr);
  ident("const");
  ident("MORVANE_INSTRUMENT_WARNING");
  punct(':');
  empty_parens();
  punct('=');
  empty_parens();
  punct(';');
  ident("let");
  ident("_");
  punct('=');
  ident("MORVANE_INSTRUMENT_WARNING");
  punct(';');
  out.close_group(block);
}

}  // namespace

TokenStream InstrumentArgs::warnings() const {
  TokenStream out;
  size_t block = out.open_group(Delimiter::Brace, Span::call_site());
  for (const Error& w : input_warnings) push_warning(out, w);
  out.close_group(block);
  return out;
}

}  // namespace morvane::attr

#include "src/lib.hpp"

#include "src/expand/async_body.hpp"
#include "src/expand/function.hpp"
#include "src/maybe_item_fn.hpp"
#include "syntax/parser.hpp"
#include "syntax/quote.hpp"

namespace morvane {

using syntax::Span;
using syntax::TokenStream;

namespace {

// The item parsed as a complete function item.
syntax::Result<syntax::Node> parse_precise(const TokenStream& item) {
  return syntax::parse_all(item, [](syntax::ParseStream& in) { return syntax::parse_item_fn(in); });
}

// The expansion of a complete function item; it cannot fail.
TokenStream gen_precise(syntax::Node item_fn, attr::InstrumentArgs args) {
  const syntax::Node& sig = *item_fn.find(syntax::NodeKind::Signature);
  std::string name = fn_name(sig);
  if (syntax::signature_parts(sig).const_kw) {
    // With the `;` the invocation is a complete item or statement wherever
    // the function stood, so rustc reports this error alone.
    static const syntax::Template& t =
        SYNTAX_TEMPLATE("compile_error!(\"the `#[instrument]` attribute may not be used with `const fn`s\");");
    return t.expand(Span::call_site(), {});
  }
  if (auto info = expand::AsyncInfo::from_fn(item_fn)) return std::move(*info).gen_async(std::move(args), name);
  MaybeItemFn f = MaybeItemFn::from(std::move(item_fn));
  return expand::gen_function(f.as_ref(), std::move(args), name, nullptr);
}

// Whether the complete reading of a function that the lenient reading
// accepted can give another expansion than the lenient one. Where the
// complete reading succeeds, it refuses a `const fn`, instruments an
// async-like body in place, and places the body's inner attributes in
// front of the generated statements; for any other function both readings
// give the same function back, token for token. An async-like body ends in
// a statement that is an `async` block or a call of a path ending in `pin`,
// and inner attributes start with `#` `!`: none of these can appear at the
// body's top level (invisible groups looked into) unless one of those
// tokens stands there; of a body sent as one opaque group, the caller says
// whether `async` or `pin` stand there.
bool body_reading_matters(const MaybeItemFn& f, OpaqueGroups opaque) {
  syntax::SignatureParts sig = syntax::signature_parts(f.signature);
  if (sig.const_kw) return true;
  if (!sig.async_kw && opaque.async_or_pin) return true;
  std::span<const syntax::Token> toks = f.body;
  for (size_t i = 0; i < toks.size(); ++i) {
    const syntax::Token& t = toks[i];
    switch (t.kind) {
      case syntax::TokenKind::Open:
        if (t.delim != syntax::Delimiter::None) i += t.match;
        break;
      case syntax::TokenKind::Ident:
        if (!sig.async_kw && (t.text == "async" || t.text == "pin")) return true;
        break;
      case syntax::TokenKind::Punct:
        if (t.punct == '#') {
          size_t j = i + 1;
          while (j < toks.size() && toks[j].delim == syntax::Delimiter::None &&
                 (toks[j].is_open() || toks[j].is_close()))
            ++j;
          if (j < toks.size() && toks[j].is_punct('!')) return true;
        }
        break;
      default:
        break;
    }
  }
  return false;
}

// The body is a view of the item's tokens, so it is left out of the
// expansion, for whoever takes the expansion to put in.
Expansion gen_lenient(const MaybeItemFn& f, attr::InstrumentArgs args) {
  return {expand::gen_function(f.as_ref(), std::move(args), fn_name(f.signature), nullptr, true), f.body};
}

TokenStream spliced(Expansion e) {
  expand::splice_body(e.tokens, e.body);
  return std::move(e.tokens);
}

// Whether every opaque group lies in the body, whose tokens are only ever
// handed back, or is the body.
bool opaque_in_body(const MaybeItemFn& f, OpaqueGroups opaque) {
  if (opaque.first == syntax::kNoOrigin) return true;
  if (f.body.empty()) return opaque.first == opaque.last && opaque.first == f.body_braces.open.origin;
  return f.body.front().origin <= opaque.first && opaque.last <= f.body.back().origin;
}

}  // namespace

Expansion instrument_unspliced(const TokenStream& args, const TokenStream& item, OpaqueGroups opaque) {
  auto parsed = syntax::parse_all(args, [](syntax::ParseStream& in) { return attr::InstrumentArgs::parse(in); });
  if (!parsed) return {parsed.error().to_compile_error(), {}};
  // The precise reading decides wherever it succeeds, the lenient one
  // elsewhere. The lenient reading is cheap (the body stays tokens), so it
  // goes first: where it succeeds and the body's reading cannot change the
  // expansion, the body is never parsed, and its groups' contents need not
  // be known. The arguments go to the generator uncopied.
  auto lenient = syntax::parse_all(item, [](syntax::ParseStream& in) { return MaybeItemFn::parse(in); });
  if (lenient && !body_reading_matters(*lenient, opaque) && opaque_in_body(*lenient, opaque)) {
    Expansion e = gen_lenient(*lenient, std::move(parsed).value());
    if (lenient->body.empty() && opaque.first != syntax::kNoOrigin) e.opaque_body = opaque.first;
    return e;
  }
  if (opaque.first != syntax::kNoOrigin) return {{}, {}, true};
  auto item_fn = parse_precise(item);
  if (item_fn) return {gen_precise(std::move(item_fn).value(), std::move(parsed).value()), {}};
  if (!lenient) return {lenient.error().to_compile_error(), {}};
  return gen_lenient(*lenient, std::move(parsed).value());
}

syntax::TokenStream instrument(const TokenStream& args, const TokenStream& item) {
  return spliced(instrument_unspliced(args, item));
}

syntax::Result<TokenStream> instrument_precise(attr::InstrumentArgs args, const TokenStream& item) {
  TRY_ASSIGN(syntax::Node item_fn, parse_precise(item));
  return gen_precise(std::move(item_fn), std::move(args));
}

TokenStream instrument_speculative(attr::InstrumentArgs args, const TokenStream& item) {
  auto parsed = syntax::parse_all(item, [](syntax::ParseStream& in) { return MaybeItemFn::parse(in); });
  if (!parsed) return parsed.error().to_compile_error();
  return spliced(gen_lenient(*parsed, std::move(args)));
}

}  // namespace morvane

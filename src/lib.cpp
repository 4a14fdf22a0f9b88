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

}  // namespace

syntax::TokenStream instrument(const TokenStream& args, const TokenStream& item) {
  auto parsed = syntax::parse_all(args, [](syntax::ParseStream& in) { return attr::InstrumentArgs::parse(in); });
  if (!parsed) return parsed.error().to_compile_error();
  // The arguments go to whichever reading of the item succeeds, uncopied.
  auto item_fn = parse_precise(item);
  if (item_fn) return gen_precise(std::move(item_fn).value(), std::move(parsed).value());
  return instrument_speculative(std::move(parsed).value(), item);
}

syntax::Result<TokenStream> instrument_precise(attr::InstrumentArgs args, const TokenStream& item) {
  TRY_ASSIGN(syntax::Node item_fn, parse_precise(item));
  return gen_precise(std::move(item_fn), std::move(args));
}

TokenStream instrument_speculative(attr::InstrumentArgs args, const TokenStream& item) {
  auto parsed = syntax::parse_all(item, [](syntax::ParseStream& in) { return MaybeItemFn::parse(in); });
  if (!parsed) return parsed.error().to_compile_error();
  const MaybeItemFn& f = *parsed;
  return expand::gen_function(f.as_ref(), std::move(args), fn_name(f.signature), nullptr);
}

}  // namespace morvane

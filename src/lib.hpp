// The macro's C++ entry: the argument tokens and the item tokens in, the
// replacement tokens out. Never fails: every error becomes compile-error
// tokens in the result.
#pragma once

#include <span>

#include "src/attr/args.hpp"
#include "syntax/error.hpp"
#include "syntax/token.hpp"

namespace morvane {

syntax::TokenStream instrument(const syntax::TokenStream& args, const syntax::TokenStream& item);

// `instrument` with the written body left out where it is a run of the
// item's tokens: each empty group of `tokens` whose Open carries the origin
// syntax::kBodyMark stands for that group with `body` inside. So a caller
// that sends the body as references to the input tokens never copies it.
//
// A caller may send groups of the body, or the body itself, without their
// contents (`opaque`: the origins of the first and last such group, which
// read as empty groups). Where the outcome depends on what is in them,
// `whole_input_needed` is set instead of an expansion. Where the body itself
// was sent so, `opaque_body` is its origin, and the marked groups stand for
// its contents.
struct Expansion {
  syntax::TokenStream tokens;
  std::span<const syntax::Token> body;
  bool whole_input_needed = false;
  uint32_t opaque_body = syntax::kNoOrigin;
};
struct OpaqueGroups {
  uint32_t first = syntax::kNoOrigin;
  uint32_t last = syntax::kNoOrigin;
  // `async` or `pin` stand at the top level of one of them.
  bool async_or_pin = false;
};
Expansion instrument_unspliced(const syntax::TokenStream& args, const syntax::TokenStream& item,
                               OpaqueGroups opaque = {});

// The item parsed as a complete function item: a `const fn` is refused, an
// async-like body instrumented in place, any other function rewritten as a
// whole. Fails only when the item does not parse so.
syntax::Result<syntax::TokenStream> instrument_precise(attr::InstrumentArgs args, const syntax::TokenStream& item);

// The item parsed with its body kept as raw tokens and rewritten as a whole;
// the parse error's compile-error tokens when even that fails.
syntax::TokenStream instrument_speculative(attr::InstrumentArgs args, const syntax::TokenStream& item);

}  // namespace morvane

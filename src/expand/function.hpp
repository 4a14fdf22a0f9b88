// Rewriting of a whole function: signature re-emitted as written, body
// instrumented behind the fake-return block.
#pragma once

#include <span>
#include <string_view>

#include "src/attr/args.hpp"
#include "src/maybe_item_fn.hpp"
#include "syntax/token.hpp"
#include "syntax/tree.hpp"

namespace morvane::expand {

// `fn_name` names the span; `self_type` (a path type or null) replaces `Self`
// in `fields` values and records a `_self` parameter as `self`. With
// `mark_body`, the written body is left out: the empty group that holds it
// carries the origin syntax::kBodyMark, for splice_body or the bridge's
// encoder to put `f.body` in.
syntax::TokenStream gen_function(const MaybeItemFnView& f, attr::InstrumentArgs args, std::string_view fn_name,
                                 const syntax::Node* self_type, bool mark_body = false);

// Puts `body` into each group of `out` marked with syntax::kBodyMark, and
// widens the match distances of the groups around it.
void splice_body(syntax::TokenStream& out, std::span<const syntax::Token> body);

// The function's parameters (Receiver and FnArgTyped nodes) in order.
std::vector<const syntax::Node*> signature_params(const syntax::Node& signature);

}  // namespace morvane::expand

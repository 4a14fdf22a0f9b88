// The instrumented body: span creation, the plain or async body form, and
// the `err` and `ret` events.
#pragma once

#include <string_view>
#include <vector>

#include "src/attr/args.hpp"
#include "syntax/token.hpp"
#include "syntax/tree.hpp"

namespace morvane::expand {

// `body` prints as one brace group; the wrappers around it carry its span.
// `params` are the Receiver and FnArgTyped nodes of the recorded function.
syntax::TokenStream gen_block(syntax::TokenStream body, const std::vector<const syntax::Node*>& params,
                              bool async_context, attr::InstrumentArgs args, std::string_view fn_name,
                              const syntax::Node* self_type);
// Same, appended to `out`.
void gen_block_into(syntax::TokenStream& out, syntax::TokenStream body,
                    const std::vector<const syntax::Node*>& params, bool async_context, attr::InstrumentArgs args,
                    std::string_view fn_name, const syntax::Node* self_type);

}  // namespace morvane::expand

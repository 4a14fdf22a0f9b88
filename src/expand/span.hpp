// The span name and the span-creation expression of an instrumented body.
#pragma once

#include <string_view>
#include <vector>

#include "src/attr/args.hpp"
#include "syntax/token.hpp"
#include "syntax/tree.hpp"

namespace morvane::expand {

// The `name` argument as written, else the function's name as a string
// literal at the call site.
syntax::TokenStream gen_span_name(const attr::InstrumentArgs& args, std::string_view fn_name);

// `::morvane::span!(target: .., parent: .., level, name, params.., fields..)`,
// or `compile_error!(..)` at the first skipped name that names no parameter.
// `params` are the Receiver and FnArgTyped nodes of the recorded function;
// `self_type` a path type or null. Rewrites the values of `args.fields`.
syntax::TokenStream gen_span_creation(const std::vector<const syntax::Node*>& params,
                                      const syntax::Node* self_type, attr::InstrumentArgs& args,
                                      const attr::Level& level, const syntax::TokenStream& span_name);

}  // namespace morvane::expand

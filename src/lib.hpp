// The macro's C++ entry: the argument tokens and the item tokens in, the
// replacement tokens out. Never fails: every error becomes compile-error
// tokens in the result.
#pragma once

#include "syntax/token.hpp"

namespace morvane {

syntax::TokenStream instrument(const syntax::TokenStream& args, const syntax::TokenStream& item);

}  // namespace morvane

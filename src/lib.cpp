#include "src/lib.hpp"

namespace morvane {

// Scaffolding until the function rewriting lands: the item comes back as is.
syntax::TokenStream instrument(const syntax::TokenStream& args, const syntax::TokenStream& item) {
  (void)args;
  return item;
}

}  // namespace morvane

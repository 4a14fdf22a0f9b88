// Path text and the two tree rewriters of the generator.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/token.hpp"
#include "syntax/tree.hpp"

namespace morvane::expand {

// The identifiers of a path's segments joined by "::": no leading `::`, no
// generic arguments, no qualified-self part.
std::string path_to_string(const syntax::Node& path);

// A copy of `ty` in which every `impl` type, at any depth, is `_`.
syntax::Node erase_impl_trait(const syntax::Node& ty);

// Replaces each `impl` type by `_` carrying the replaced type's span.
class ImplTraitEraser : public syntax::VisitMut {
 public:
  void on_type(syntax::Node& ty) override;
};

// Renames identifiers and replaces path types named in its lists. Types are
// replaced whole and never entered; the tokens of macro invocations are not
// walked.
class IdentAndTypesRenamer : public syntax::VisitMut {
 public:
  // (type name, replacement path type)
  std::vector<std::pair<std::string_view, syntax::Node>> type_renames;
  // (old identifier, new identifier)
  std::vector<std::pair<syntax::Token, syntax::Token>> ident_renames;

  void on_type(syntax::Node& ty) override;
  void on_ident(syntax::Token& ident) override;
};

}  // namespace morvane::expand

/*
 * Renders paths as plain text for comparison and rewrites type trees in place, either blanking
 * `impl` types or substituting named types and identifiers.
 */
#include "src/expand/rewrite.hpp"

namespace morvane::expand {

using syntax::Node;
using syntax::NodeKind;

std::string path_to_string(const Node& path) {
  size_t segments = 0;
  for (const Node& c : path.kids) segments += c.is(NodeKind::PathSegment);
  std::string out;
  out.reserve(segments * 5);
  bool first = true;
  for (const Node& c : path.kids) {
    if (!c.is(NodeKind::PathSegment)) continue;
    if (!first) out += "::";
    first = false;
    if (!c.kids.empty() && c.kids.front().is_leaf()) out += c.kids.front().tok.text;
  }
  return out;
}

Node erase_impl_trait(const Node& ty) {
  Node copy = ty;
  ImplTraitEraser eraser;
  eraser.on_type(copy);
  return copy;
}

// The replacement is built first because it needs the span of the node it overwrites. Other types
// are walked, so `Vec<impl Fn()>` becomes `Vec<_>`.
void ImplTraitEraser::on_type(Node& ty) {
  if (ty.is(NodeKind::TypeImplTrait)) {
    Node infer(NodeKind::TypeInfer);
    infer.push(syntax::Token::ident("_", ty.span()));
    ty = std::move(infer);
    return;
  }
  walk(ty);
}

// The whole path text must match: an entry for `Self` leaves `Self::Item` alone.
void IdentAndTypesRenamer::on_type(Node& ty) {
  for (const auto& [name, replacement] : type_renames) {
    if (!ty.is(NodeKind::TypePath)) continue;
    const Node* path = ty.find(NodeKind::Path);
    if (path && path_to_string(*path) == name) ty = replacement;
  }
}

// The loop does not stop at a match, so a later entry is compared with the already renamed token.
// The whole token is replaced, span included.
void IdentAndTypesRenamer::on_ident(syntax::Token& ident) {
  for (const auto& [old_ident, new_ident] : ident_renames) {
    if (ident.text == old_ident.text) ident = new_ident;
  }
}

}  // namespace morvane::expand

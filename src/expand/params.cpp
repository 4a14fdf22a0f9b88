#include "src/expand/params.hpp"

#include <algorithm>

namespace morvane::expand {

using syntax::Node;
using syntax::NodeKind;

namespace {

// The child node that is a pattern (reference patterns, field patterns).
Node* pat_child(Node& n) { return n.find_if(syntax::is_pat_kind); }

// The bound identifier of an identifier pattern or a shorthand field pattern:
// the identifier leaf after `box`, `ref` and `mut`.
Node* binding_leaf(Node& n) {
  for (Node& c : n.kids) {
    if (!c.is_leaf() || !c.tok.is_ident()) continue;
    const std::string& t = c.tok.text;
    if (t == "ref" || t == "mut" || t == "box") continue;
    return &c;
  }
  return nullptr;
}

void collect(Node& pat, RecordType rt, std::vector<ParamName>& out) {
  switch (pat.kind) {
    case NodeKind::PatIdent:
      // The subpattern after `@` is not examined.
      if (Node* id = binding_leaf(pat)) out.emplace_back(std::move(id->tok), rt);
      return;
    case NodeKind::PatReference:
      if (Node* inner = pat_child(pat)) collect(*inner, rt, out);
      return;
    case NodeKind::PatGroup:
      // A `$p:pat` fragment stands for the pattern it holds.
      if (Node* inner = pat_child(pat)) collect(*inner, rt, out);
      return;
    case NodeKind::PatStruct:
      for (Node& field : pat.kids) {
        if (!field.is(NodeKind::PatField)) continue;
        if (Node* inner = pat_child(field)) {
          collect(*inner, RecordType::AsDebug, out);
        } else if (Node* id = binding_leaf(field)) {
          out.emplace_back(std::move(id->tok), RecordType::AsDebug);
        }
      }
      return;
    case NodeKind::PatTuple:
    case NodeKind::PatTupleStruct:
      for (Node& c : pat.kids)
        if (!c.is_leaf() && syntax::is_pat_kind(c.kind)) collect(c, RecordType::AsDebug, out);
      return;
    default:
      return;
  }
}

}  // namespace

// `&&std::string::String` comes down to `String` and gives AsValue. `Option<u32>` gives AsDebug,
// since type arguments are not looked at.
RecordType RecordType::parse_from_ty(const Node& ty) {
  const Node* t = &ty;
  while (t->is(NodeKind::TypeReference)) {
    const Node* inner = t->find_if(syntax::is_type_kind);
    if (!inner) return AsDebug;
    t = inner;
  }
  if (!t->is(NodeKind::TypePath)) return AsDebug;
  const Node* path = t->find(NodeKind::Path);
  if (!path) return AsDebug;
  const Node* last = nullptr;
  for (const Node& c : path->kids)
    if (c.is(NodeKind::PathSegment)) last = &c;
  if (!last || last->kids.empty() || !last->kids.front().is_leaf()) return AsDebug;
  const std::string& name = last->kids.front().tok.text;
  bool value = std::find(VALUE_TYPE_NAMES.begin(), VALUE_TYPE_NAMES.end(), name) != VALUE_TYPE_NAMES.end();
  return value ? AsValue : AsDebug;
}

std::vector<ParamName> param_names(Node pat, RecordType record_type) {
  std::vector<ParamName> out;
  collect(pat, record_type, out);
  return out;
}

}  // namespace morvane::expand

#include "src/maybe_item_fn.hpp"

#include "syntax/parser.hpp"

namespace morvane {

using syntax::Delimiter;
using syntax::Node;
using syntax::NodeKind;
using syntax::Token;

namespace {

bool is_invisible_delim(const Node& k) {
  return k.is_leaf() && (k.tok.is_open() || k.tok.is_close()) && k.tok.delim == Delimiter::None;
}

// The body's brace group, which a `$b:block` fragment hands over inside an
// invisible group: its braces into `f.body_braces`, its contents into
// `f.body`. The invisible delimiters are dropped, since the body is rewritten.
syntax::Status read_body(syntax::ParseStream& in, MaybeItemFn& f) {
  syntax::ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  const Token* t = in.peek_tree();
  // An invisible group around one group: the braces, or another such group.
  if (t && t->is_open(Delimiter::None) && t[1].is_open() && t[1].match + 2 == t->match) {
    Node scratch(NodeKind::Verbatim);
    TRY_ASSIGN(auto g, in.enter_group(scratch, Delimiter::None, "expected curly braces"));
    return read_body(g.content, f);
  }
  if (!in.peek_group(Delimiter::Brace)) return in.error("expected curly braces");
  f.body_braces.open = *t;
  f.body_braces.close = t[t->match];
  f.body = std::span<const Token>(t + 1, t->match - 1);
  in.reset(in.pos() + t->match + 1);
  return syntax::Status::Ok();
}

}  // namespace

syntax::Result<MaybeItemFn> MaybeItemFn::parse(syntax::ParseStream& in) {
  MaybeItemFn f;
  TRY_ASSIGN(f.outer_attributes, syntax::parse_outer_attrs(in));
  TRY_ASSIGN(f.visibility, syntax::parse_visibility(in));
  TRY_ASSIGN(f.signature, syntax::parse_signature(in));
  TRY_ASSIGN(f.inner_attributes, syntax::parse_inner_attrs(in));
  TRY(read_body(in, f));
  return f;
}

MaybeItemFn MaybeItemFn::from(Node item_fn) {
  MaybeItemFn f;
  for (Node& k : item_fn.kids) {
    switch (k.kind) {
      case NodeKind::Attribute:
        (syntax::is_inner_attr(k) ? f.inner_attributes : f.outer_attributes).push_back(std::move(k));
        break;
      case NodeKind::Visibility:
        f.visibility = std::move(k);
        break;
      case NodeKind::Signature:
        f.signature = std::move(k);
        break;
      case NodeKind::Block:
        for (Node& b : k.kids) {
          // A `$b:block` body stands in an invisible group: its delimiters
          // around the braces are dropped.
          if (is_invisible_delim(b)) continue;
          if (b.is_leaf() && b.tok.is_open(Delimiter::Brace)) {
            f.body_braces.open = b.tok;
          } else if (b.is_leaf() && b.tok.is_close() && b.tok.delim == Delimiter::Brace) {
            f.body_braces.close = b.tok;
          } else if (b.is(NodeKind::Attribute)) {
            f.inner_attributes.push_back(std::move(b));
          } else {
            // Freed once printed, so that a large body is not held twice.
            b.print(f.printed_body);
            b = Node();
          }
        }
        f.body = f.printed_body.tokens();
        break;
      default:
        break;
    }
  }
  return f;
}

MaybeItemFnView MaybeItemFn::as_ref() const {
  return MaybeItemFnView{outer_attributes, inner_attributes, visibility, signature, body_braces, body};
}

std::string fn_name(const Node& signature) {
  syntax::SignatureParts parts = syntax::signature_parts(signature);
  if (!parts.name) return {};
  // The name may stand in an invisible group.
  const Node* n = parts.name;
  while (n && !n->is_leaf()) {
    const Node* next = nullptr;
    for (const Node& k : n->kids) {
      if (!k.is_leaf() || k.tok.is_ident()) {
        next = &k;
        break;
      }
    }
    n = next;
  }
  return n && n->tok.is_ident() ? n->tok.text : std::string();
}

}  // namespace morvane

/*
 * Implements the operations that syntax tree nodes share, mostly by recursing over children with
 * leaves as the base case. Printing flattens a tree back into a token stream, and the debug dump
 * renders it as text. Kind names and category tests come from including the kind lists inside
 * switch statements. VisitMut alternates between visit, which picks a hook, and walk, which feeds
 * children back to visit.
 */
#include "syntax/tree.hpp"

namespace syntax {

std::string_view node_kind_name(NodeKind k) {
  switch (k) {
#define NODE_KIND(name, syntax_doc) \
  case NodeKind::name:              \
    return #name;
#include "syntax/kinds/all.def"
#undef NODE_KIND
  }
  return "?";
}


// From here a list entry expands to a bare case label, so the labels of an included list fall
// through to the one `return true` after it.
#define NODE_KIND(name, syntax_doc) case NodeKind::name:
bool is_type_kind(NodeKind k) {
  switch (k) {
#include "syntax/kinds/type.def"
    return true;
    default:
      return false;
  }
}
bool is_pat_kind(NodeKind k) {
  switch (k) {
#include "syntax/kinds/pat.def"
    return true;
    default:
      return false;
  }
}
bool is_expr_kind(NodeKind k) {
  switch (k) {
#include "syntax/kinds/expr.def"
    return true;
    default:
      return false;
  }
}
bool is_stmt_kind(NodeKind k) {
  switch (k) {
#include "syntax/kinds/stmt.def"
    return true;
    default:
      return false;
  }
}
bool is_item_kind(NodeKind k) {
  switch (k) {
#include "syntax/kinds/item.def"
    return true;
    default:
      return false;
  }
}
#undef NODE_KIND

const Node* Node::find(NodeKind k) const {
  for (const Node& c : kids)
    if (c.kind == k) return &c;
  return nullptr;
}

Node* Node::find(NodeKind k) {
  for (Node& c : kids)
    if (c.kind == k) return &c;
  return nullptr;
}

const Node* Node::find_ident(std::string_view text) const {
  for (const Node& c : kids)
    if (c.is_ident(text)) return &c;
  return nullptr;
}

const Token* Node::first_token() const {
  if (is_leaf()) return &tok;
  for (const Node& c : kids) {
    // A child without tokens yields null and is passed over, so an empty leading node does not
    // hide the token after it.
    if (const Token* t = c.first_token()) return t;
  }
  return nullptr;
}

Span Node::span() const {
  const Token* t = first_token();
  if (!t) return Span::call_site();
  return t->kind == TokenKind::Open ? t->group_span : t->span;
}

void Node::print(TokenStream& out) const {
  if (is_leaf()) {
    // append_token recomputes `match` from positions in the output, so a tree edited since parsing
    // still prints correct distances if its delimiters balance.
    out.append_token(tok);
    return;
  }
  for (const Node& c : kids) c.print(out);
}

TokenStream Node::to_tokens() const {
  TokenStream out;
  print(out);
  return out;
}

bool Node::same_as(const Node& o) const {
  if (kind != o.kind) return false;
  if (is_leaf()) return tok.same_as(o.tok);
  if (kids.size() != o.kids.size()) return false;
  for (size_t i = 0; i < kids.size(); ++i)
    if (!kids[i].same_as(o.kids[i])) return false;
  return true;
}

std::string token_text(const Token& t) {
  switch (t.kind) {
    case TokenKind::Ident:
    case TokenKind::Literal:
      return t.text;
    case TokenKind::Punct:
      return std::string(1, t.punct);
    case TokenKind::Open:
      return t.delim == Delimiter::Parenthesis ? "(" : t.delim == Delimiter::Bracket ? "[" : t.delim == Delimiter::Brace ? "{" : "\xe2\x9f\xa6";
    case TokenKind::Close:
      return t.delim == Delimiter::Parenthesis ? ")" : t.delim == Delimiter::Bracket ? "]" : t.delim == Delimiter::Brace ? "}" : "\xe2\x9f\xa7";
  }
  return "";
}

// A node without children prints as its name and `()`; a lone `;` statement gives `StmtEmpty(;)`.
static void debug_tree_into(const Node& n, std::string& out) {
  if (n.is_leaf()) {
    out += token_text(n.tok);
    return;
  }
  out += node_kind_name(n.kind);
  out.push_back('(');
  bool first = true;
  for (const Node& c : n.kids) {
    if (!first) out.push_back(' ');
    first = false;
    debug_tree_into(c, out);
  }
  out.push_back(')');
}

std::string debug_tree(const Node& n) {
  std::string out;
  debug_tree_into(n, out);
  return out;
}

void VisitMut::visit(Node& n) {
  if (n.is_leaf()) {
    if (n.tok.kind == TokenKind::Ident) on_ident(n.tok);
  } else if (n.kind == NodeKind::Verbatim) {
    // The tokens of a macro invocation or attribute are not syntax.
  } else if (is_type_kind(n.kind)) {
    on_type(n);
  } else {
    on_node(n);
  }
}

// A hook may rewrite the child it is given, but must not add to or remove from `n.kids`, which
// would invalidate this loop's iterators.
void VisitMut::walk(Node& n) {
  for (Node& c : n.kids) visit(c);
}

}  // namespace syntax

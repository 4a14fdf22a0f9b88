/*
 * Works on whole syntax trees without knowing their grammar: tests kinds by category, finds
 * children, copies, destroys, prints, compares, dumps and visits nodes. Copying, destruction,
 * printing and equality use plain recursion near the root and hand anything deeper to a loop with
 * a heap stack, so a long operator chain does not exhaust the machine stack. The visitor works
 * through a stack of child pointers instead; `walk` and `descend` share it through `pending_` and
 * `dispatched_`, which lets a default `on_node` queue children for the running walk rather than
 * start a nested one.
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
  // Reached only by a value that is no enumerator, since the enum and these cases expand from the
  // same list.
  return "?";
}


// Until the `#undef`, each list entry expands to a bare case label, so all labels of an included
// list share the one `return true` after it.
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

// Looks at direct children only. The result points into `kids`, so adding or removing children can
// invalidate it.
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

namespace {

// How deep the tree operations recurse before they go on with a stack of
// their own; a frame is a few dozen bytes.
constexpr int kRecurseLimit = 256;

// A node and the index of the next child to look at.
struct Frame {
  const Node* node;
  size_t next;
};

}  // namespace

void Node::copy_kids(const Node& o, int depth) {
  if (depth < kRecurseLimit) {
    kids.reserve(o.kids.size());
    for (const Node& c : o.kids) {
      // The child is built from its kind and token rather than with the copy constructor, which
      // would call `copy_kids` at depth 0 again and so defeat the limit.
      Node& k = kids.emplace_back(c.kind);
      k.tok = c.tok;
      if (!c.kids.empty()) k.copy_kids(c, depth + 1);
    }
    return;
  }
  // Each copy reserves its full size before its children are added, so the
  // pointers kept on the stack stay valid.
  std::vector<std::pair<Node*, const Node*>> todo{{this, &o}};
  while (!todo.empty()) {
    // Copied out before `pop_back`, because the pushes below may overwrite or reallocate that
    // slot.
    auto [dst, src] = todo.back();
    todo.pop_back();
    dst->kids.reserve(src->kids.size());
    for (const Node& c : src->kids) {
      Node& k = dst->kids.emplace_back(c.kind);
      k.tok = c.tok;
      if (!c.kids.empty()) todo.emplace_back(&k, &c);
    }
  }
}

void Node::dismantle(std::vector<Node>& kids, int depth) noexcept {
  if (depth < kRecurseLimit) {
    for (Node& k : kids) {
      if (k.kids.empty()) continue;
      dismantle(k.kids, depth + 1);
      // The nodes destroyed here have lost their own children in the call above, so their
      // destructors find nothing to take apart. Clearing first would start a fresh recursion from
      // depth 0.
      k.kids.clear();
    }
    return;
  }
  // Deeper down: every subtree is moved onto a stack and taken apart there,
  // so no destructor below this point meets a grandchild.
  std::vector<Node> todo;
  // A moved-from node has an empty `kids`, so what stays behind in the caller's vector is
  // childless.
  for (Node& k : kids)
    if (!k.kids.empty()) todo.push_back(std::move(k));
  while (!todo.empty()) {
    Node n = std::move(todo.back());
    todo.pop_back();
    for (Node& k : n.kids)
      if (!k.kids.empty()) todo.push_back(std::move(k));
  }
}

const Token* Node::first_token() const {
  // Mostly the first child of the first child ... holds it.
  const Node* n = this;
  while (!n->is_leaf() && !n->kids.empty()) n = &n->kids.front();
  // The quick descent can also stop at a node without children, such as the ReturnType of a
  // function with no `->`. The search then restarts from the top and backtracks past empty nodes.
  if (n->is_leaf()) return &n->tok;
  std::vector<Frame> stack{{this, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.node->kids.size()) {
      stack.pop_back();
      continue;
    }
    // `next` is advanced before the push, which may reallocate the stack and leave `f` dangling.
    const Node& c = f.node->kids[f.next++];
    if (c.is_leaf()) return &c.tok;
    stack.push_back({&c, 0});
  }
  return nullptr;
}

Span Node::span() const {
  const Token* t = first_token();
  if (!t) return Span::call_site();
  return t->kind == TokenKind::Open ? t->group_span : t->span;
}

namespace {

// Looks only at the children of `n`, so `n` must not be a leaf; `print_into` passes inner nodes
// only.
void print_deep(const Node& n, TokenStream& out) {
  std::vector<Frame> stack{{&n, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.node->kids.size()) {
      stack.pop_back();
      continue;
    }
    const Node& c = f.node->kids[f.next++];
    if (c.is_leaf()) {
      out.append_token(c.tok);
    } else {
      stack.push_back({&c, 0});
    }
  }
}

void print_into(const Node& n, TokenStream& out, int depth) {
  for (const Node& c : n.kids) {
    if (c.is_leaf()) {
      out.append_token(c.tok);
    } else if (depth < kRecurseLimit) {
      print_into(c, out, depth + 1);
    } else {
      print_deep(c, out);
    }
  }
}

bool same_deep(const Node& a, const Node& b) {
  std::vector<std::pair<const Node*, const Node*>> todo{{&a, &b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x->kind != y->kind) return false;
    if (x->is_leaf()) {
      if (!x->tok.same_as(y->tok)) return false;
      continue;
    }
    if (x->kids.size() != y->kids.size()) return false;
    // Pushed in reverse so that the leftmost pair is compared first. The order affects how soon a
    // difference is found, not the answer.
    for (size_t i = x->kids.size(); i-- > 0;) todo.emplace_back(&x->kids[i], &y->kids[i]);
  }
  return true;
}

bool same_rec(const Node& a, const Node& b, int depth) {
  if (a.kind != b.kind) return false;
  if (a.is_leaf()) return a.tok.same_as(b.tok);
  // Equal sizes are needed before the loop below may index both child lists with one `i`.
  if (a.kids.size() != b.kids.size()) return false;
  if (depth >= kRecurseLimit) return same_deep(a, b);
  for (size_t i = 0; i < a.kids.size(); ++i)
    if (!same_rec(a.kids[i], b.kids[i], depth + 1)) return false;
  return true;
}

}  // namespace

void Node::print(TokenStream& out) const {
  // `print_into` prints only children, so a node that is itself a leaf is handled here.
  if (is_leaf()) {
    out.append_token(tok);
    return;
  }
  print_into(*this, out, 0);
}

TokenStream Node::to_tokens() const {
  TokenStream out;
  print(out);
  return out;
}

bool Node::same_as(const Node& o) const { return same_rec(*this, o, 0); }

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

std::string debug_tree(const Node& n) {
  std::string out;
  if (n.is_leaf()) return token_text(n.tok);
  // Each frame has written its opening `Kind(`; the closing `)` follows its
  // last child.
  std::vector<Frame> stack{{&n, 0}};
  out += node_kind_name(n.kind);
  out.push_back('(');
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.node->kids.size()) {
      out.push_back(')');
      stack.pop_back();
      continue;
    }
    // `next` still holds the index of the child about to be written, so a space goes before all
    // but the first: children `a` and `b` give `Kind(a b)`, and no children give `Kind()`.
    if (f.next) out.push_back(' ');
    const Node& c = f.node->kids[f.next++];
    if (c.is_leaf()) {
      out += token_text(c.tok);
    } else {
      out += node_kind_name(c.kind);
      out.push_back('(');
      stack.push_back({&c, 0});
    }
  }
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

void VisitMut::walk(Node& n) {
  std::vector<Node*> stack;
  // Pushed last to first, so children pop in source order. The stack holds pointers into `kids`: a
  // hook may rewrite the node it is given, but must not resize the list that holds its waiting
  // siblings.
  for (size_t i = n.kids.size(); i-- > 0;) stack.push_back(&n.kids[i]);
  // A hook may call `walk` itself, so the outer walk's state is saved here and put back at the
  // end.
  std::vector<Node*>* outer_pending = pending_;
  Node* outer_dispatched = dispatched_;
  pending_ = &stack;
  while (!stack.empty()) {
    Node* c = stack.back();
    stack.pop_back();
    if (!c->is_leaf() && c->kind != NodeKind::Verbatim && !is_type_kind(c->kind)) {
      dispatched_ = c;
      on_node(*c);
      // An override that never reaches the default leaves this set; clearing it keeps a later
      // `descend` from taking the node for the one being dispatched.
      dispatched_ = nullptr;
    } else {
      visit(*c);
    }
  }
  pending_ = outer_pending;
  dispatched_ = outer_dispatched;
}

void VisitMut::descend(Node& n) {
  // True only for the default `on_node` of the node the innermost walk has just handed out. Its
  // children are then visited after `on_node` returns, so an override that needs them finished
  // first must call `walk`.
  if (pending_ && dispatched_ == &n) {
    // The children are visited next, in order, by the walk that called
    // on_node: nothing of on_node's default runs after them.
    for (size_t i = n.kids.size(); i-- > 0;) pending_->push_back(&n.kids[i]);
    dispatched_ = nullptr;
    return;
  }
  walk(n);
}

}  // namespace syntax

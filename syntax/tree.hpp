// Syntax trees.
//
// A node is a kind plus its elements in source order: leaves (one token each,
// group delimiters included) and child nodes. Every token a node was parsed
// from stays in it, so printing, deep copy, span-insensitive equality and the
// visitor walk are written once here for every kind. Typed access to the parts
// of a node goes through the accessors of each category's header.
//
// Trees may be as deep as their input is long (`a + b + c` nests to the
// left, `x.f().g()` nests its receivers, `else if` nests to the right), so
// nothing here recurses without bound: destruction, copy, printing, equality
// and the visitor recurse up to a fixed depth and go on with an explicit
// stack below it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/token.hpp"

namespace syntax {

enum class NodeKind : uint16_t {
#define NODE_KIND(name, syntax_doc) name,
#include "syntax/kinds/all.def"
#undef NODE_KIND
};

std::string_view node_kind_name(NodeKind k);

// Category tests, generated from the kind lists.
bool is_type_kind(NodeKind k);
bool is_pat_kind(NodeKind k);
bool is_expr_kind(NodeKind k);
bool is_stmt_kind(NodeKind k);
bool is_item_kind(NodeKind k);

struct Node {
  NodeKind kind = NodeKind::Leaf;
  Token tok;               // kind == Leaf only
  std::vector<Node> kids;  // every other kind

  Node() = default;
  explicit Node(NodeKind k) : kind(k) {}
  Node(Node&&) noexcept = default;
  Node& operator=(Node&&) noexcept = default;
  Node(const Node& o) : kind(o.kind), tok(o.tok) {
    if (!o.kids.empty()) copy_kids(o, 0);
  }
  Node& operator=(const Node& o) {
    if (this != &o) *this = Node(o);
    return *this;
  }
  ~Node() {
    if (!kids.empty()) dismantle(kids, 0);
  }
  static Node leaf(Token t) {
    Node n;
    n.tok = std::move(t);
    return n;
  }

  bool is_leaf() const { return kind == NodeKind::Leaf; }
  bool is(NodeKind k) const { return kind == k; }
  // Leaf tests.
  bool is_ident(std::string_view t) const { return is_leaf() && tok.is_ident(t); }
  bool is_punct(char c) const { return is_leaf() && tok.is_punct(c); }

  // First child of the given kind, or null.
  const Node* find(NodeKind k) const;
  Node* find(NodeKind k);
  // First child node (not leaf) whose kind satisfies the predicate, or null.
  template <typename Pred>
  const Node* find_if(Pred p) const {
    for (const Node& c : kids)
      if (!c.is_leaf() && p(c.kind)) return &c;
    return nullptr;
  }
  template <typename Pred>
  Node* find_if(Pred p) {
    for (Node& c : kids)
      if (!c.is_leaf() && p(c.kind)) return &c;
    return nullptr;
  }
  // First leaf that is the identifier `text` (a keyword, say), or null.
  const Node* find_ident(std::string_view text) const;

  void push(Node&& child) { kids.push_back(std::move(child)); }
  void push(const Node& child) { kids.push_back(child); }
  // Leaves are built in place: the token is copied or moved once.
  void push(const Token& t) { kids.emplace_back().tok = t; }
  void push(Token&& t) { kids.emplace_back().tok = std::move(t); }

  // The span of a node is the span of its first token (a group: the whole
  // group's span); the call-site span when it holds no token.
  Span span() const;
  // The first token of the node, or null.
  const Token* first_token() const;

  // Appends every token of the node, with its own span and spacing.
  void print(TokenStream& out) const;
  TokenStream to_tokens() const;
  // Span-insensitive equality: same kinds, same structure, same token texts.
  bool same_as(const Node& o) const;

 private:
  // Copies the children of `o` (an empty `kids` here), recursing `depth`
  // levels deep at most.
  void copy_kids(const Node& o, int depth);
  // Destroys the grandchildren of `kids`, so that destroying `kids` itself
  // recurses no further.
  static void dismantle(std::vector<Node>& kids, int depth) noexcept;
};

// The text of one token as the debug forms show it: identifiers and literals
// as written, punctuation as its character, delimiters as `(` `]` and so on,
// invisible delimiters as the marks U+27E6 and U+27E7.
std::string token_text(const Token& t);

// Text dump for tests and debugging: `Kind(child child ...)`, leaves as text.
std::string debug_tree(const Node& n);

// Mutable visitor. The default walk visits every child; it calls `on_type`
// for every type node, `on_ident` for every identifier leaf, and never enters
// `Verbatim` nodes (the tokens of a macro invocation, an attribute's
// arguments). An override that wants the default behaviour calls `walk`.
// The walk keeps its own stack: only the hooks' own calls of `walk` (a type
// inside a type, say) nest on the machine stack.
class VisitMut {
 public:
  virtual ~VisitMut() = default;
  virtual void on_type(Node& ty) { walk(ty); }
  virtual void on_ident(Token& ident) { (void)ident; }
  virtual void on_node(Node& n) { descend(n); }
  // Visits the children of `n`, in order, before it returns.
  void walk(Node& n);
  // Visits `n` itself through the hook that fits its kind.
  void visit(Node& n);

 private:
  // The default of on_node: inside a walk, the children of the node it
  // dispatched join that walk's stack; otherwise a walk of its own.
  void descend(Node& n);
  std::vector<Node*>* pending_ = nullptr;  // stack of the innermost walk
  Node* dispatched_ = nullptr;             // the node it handed to on_node
};

}  // namespace syntax

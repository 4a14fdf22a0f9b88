// Statements: `let`, items, expression statements, macro statements, `;`.
#include <algorithm>
#include <optional>

#include "syntax/parser.hpp"
#include "syntax/stmt_expr.hpp"

namespace syntax {
namespace {

// LetStatement: OuterAttribute* `let` Pattern (`:` Type)? (`=` Expr (`else` Block)?)? `;`
// Into `n`; inside a `$s:stmt` fragment (`fragment`) the `;` stands after the
// group, so the statement may end without it.
Status parse_local_into(ParseStream& in, Node& n, std::vector<Node> attrs, bool fragment) {
  for (Node& a : attrs) n.push(std::move(a));
  in.take_into(n);
  TRY_ASSIGN(Node pat, parse_pat(in));
  n.push(std::move(pat));
  if (in.peek_punct(':') && !in.peek_op("::")) {
    in.take_into(n);
    TRY_ASSIGN(Node ty, parse_type(in));
    n.push(std::move(ty));
  }
  if (in.peek_punct('=') && !in.peek_op("==") && !in.peek_op("=>")) {
    in.take_into(n);
    TRY_ASSIGN(Node init, parse_expr(in));
    n.push(std::move(init));
    if (in.peek_ident("else")) {
      in.take_into(n);
      TRY_ASSIGN(Node otherwise, parse_block(in));
      n.push(std::move(otherwise));
    }
  }
  if (fragment && in.is_empty()) return Status::Ok();
  return in.expect_punct(n, ';');
}

SYNTAX_NOINLINE Result<Node> parse_local(ParseStream& in, std::vector<Node> attrs) {
  Node n(NodeKind::StmtLocal);
  TRY(parse_local_into(in, n, std::move(attrs), false));
  return n;
}

// Whether the stream holds only a visibility (`pub`, `pub(...)`): a `$vis`
// fragment, which starts an item but is not one.
bool only_visibility(const ParseStream& in) {
  if (!in.peek_ident_at(0, "pub")) return false;
  const Token* g = in.peek_tree(1);
  return !g || (g->is_open(Delimiter::Parenthesis) && !in.peek_tree(2));
}

// A `$s:stmt` or `$i:item` fragment that holds a `let` statement or an item,
// after the outer attributes `attrs` written before it: the statement holds
// those attributes, then the group's delimiters around what the group holds,
// and a `let` takes the `;` that follows the group. Leaves the stream and
// `attrs` untouched and returns nothing for any other group (an expression
// fragment).
SYNTAX_NOINLINE Result<std::optional<Node>> parse_stmt_fragment(ParseStream& in, std::vector<Node>& attrs) {
  size_t start = in.pos();
  Node n(NodeKind::StmtLocal);
  size_t outer = attrs.size();
  for (Node& a : attrs) n.push(std::move(a));
  auto give_back = [&] {
    for (size_t i = 0; i < outer; ++i) attrs[i] = std::move(n.kids[i]);
  };
  TRY_ASSIGN(auto g, in.enter_group(n, Delimiter::None, "expected a statement"));
  ParseStream& c = g.content;
  size_t n_attr = 0;
  while (c.peek_punct_at(n_attr, '#') && c.peek_tree(n_attr + 1) && c.peek_tree(n_attr + 1)->is_open(Delimiter::Bracket))
    n_attr += 2;
  if (c.peek_ident_at(n_attr, "let")) {
    TRY_ASSIGN(std::vector<Node> inner, detail::outer_attrs(c));
    TRY(parse_local_into(c, n, std::move(inner), true));
    g.close_group(n);
    if (in.peek_punct(';')) in.take_into(n);
    return std::optional<Node>(std::move(n));
  }
  if (peek_item_start(c) && !only_visibility(c)) {
    n.kind = NodeKind::StmtItem;
    TRY_ASSIGN(Node item, parse_item(c));
    n.push(std::move(item));
    g.close_group(n);
    return std::optional<Node>(std::move(n));
  }
  c.abandon();
  in.reset(start);
  give_back();
  return std::optional<Node>();
}

// An item statement; the item parse reads its attributes itself, from
// `start` on.
SYNTAX_NOINLINE Result<Node> parse_stmt_item(ParseStream& in, size_t start) {
  in.reset(start);
  TRY_REF(item, parse_item(in));
  Node n(NodeKind::StmtItem);
  n.push(std::move(item));
  return n;
}

// An expression statement or a macro statement, after its outer attributes
SYNTAX_NOINLINE Result<Node> parse_stmt_expression(ParseStream& in, std::vector<Node>& attrs) {
  bool is_macro = false;
  TRY_REF(e, detail::parse_stmt_expr(in, std::move(attrs), &is_macro));
  const Token* t = in.peek_tree();
  bool semi = t && t->is_punct(';');
  if (is_macro) {
    Node n(NodeKind::StmtMacro);
    n.kids = std::move(e.kids);
    if (semi) in.take_into(n);
    return n;
  }
  Node n(NodeKind::StmtExpr);
  bool block_like = detail::is_block_like(e);
  n.push(std::move(e));
  if (semi) {
    in.take_into(n);
  } else if (!in.is_empty() && !block_like) {
    return in.error_at_next("expected `;`");
  }
  return n;
}

// Statement. Each kind is read by a function of its own, so that only the
// frame of the kind taken sits on the stack between two levels of nested
// blocks.
Result<Node> parse_stmt_impl(ParseStream& in) {
  const Token* t = in.peek_tree();
  if (t && t->is_punct(';')) {
    Node n(NodeKind::StmtEmpty);
    in.take_into(n);
    return n;
  }
  size_t start = in.pos();
  TRY_REF(attrs, detail::outer_attrs(in));
  t = in.peek_tree();
  // A group that holds neither a `let` nor an item is an expression, unless
  // it is a `$vis` fragment before an item; the item test, which looks into
  // the group, is not asked about an expression such as `unsafe { .. }`.
  bool expr_fragment = false;
  if (t && t->is_open(Delimiter::None) && t->match > 1) {
    TRY_REF(frag, parse_stmt_fragment(in, attrs));
    if (frag) return std::move(*frag);
    expr_fragment = !t[1].is_ident("pub");
  }
  if (t && t->is_ident("let")) return parse_local(in, std::move(attrs));
  if (!expr_fragment && peek_item_start(in)) return parse_stmt_item(in, start);
  return parse_stmt_expression(in, attrs);
}

}  // namespace

// Statement
Result<Node> parse_stmt(ParseStream& in) { return parse_stmt_impl(in); }

// Statements: every statement up to the end of the stream.
Result<std::vector<Node>> parse_stmts(ParseStream& in) {
  std::vector<Node> out;
  while (!in.is_empty()) {
    TRY_REF(s, parse_stmt_impl(in));
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace syntax

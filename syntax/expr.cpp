// Expressions: precedence climbing over a unary/postfix core, with the
// restrictions of conditions (no struct literal) and of statement position (a
// block-like expression ends the statement).
#include <algorithm>
#include <optional>
#include <string_view>

#include "syntax/parser.hpp"
#include "syntax/stmt_expr.hpp"

namespace syntax {
namespace {

// Binding strength, weakest first.
enum Prec : uint8_t {
  // The numeric order carries meaning: binary_rest compares these values and parses a right
  // operand at `prec + 1`. For `-` that is kProduct, so `a - b - c` groups as `(a - b) - c`.
  kNone = 0,
  kAssign,
  kRange,
  kOr,
  kAnd,
  kCompare,
  kBitOr,
  kBitXor,
  kBitAnd,
  kShift,
  kSum,
  kProduct,
  // `as` is an identifier token, so it has no row in kInfixOps and binary_rest tests for it by
  // name. Being one above kProduct, this is also the minimum for the right side of `*`, which
  // makes `a * b as T` mean `a * (b as T)`.
  kCast,
};

// Infix operators, longest spelling first so that `<<=` wins over `<<` and `<`.
// `=>` is listed to stop an expression before a match arm's arrow.
struct InfixOp {
  std::string_view text;
  Prec prec;
  // The node to build. The parsing levels filter on this or on `prec`, so an operator that belongs
  // to a weaker level is left in the stream for the function that handles it. Leaf matches none of
  // those filters.
  NodeKind kind;
};
constexpr InfixOp kInfixOps[] = {
    {"<<=", kAssign, NodeKind::ExprCompoundAssign},
    {">>=", kAssign, NodeKind::ExprCompoundAssign},
    {"...", kRange, NodeKind::ExprRange},
    {"..=", kRange, NodeKind::ExprRange},
    {"=>", kNone, NodeKind::Leaf},
    {"==", kCompare, NodeKind::ExprBinary},
    {"!=", kCompare, NodeKind::ExprBinary},
    {"<=", kCompare, NodeKind::ExprBinary},
    {">=", kCompare, NodeKind::ExprBinary},
    {"&&", kAnd, NodeKind::ExprBinary},
    {"||", kOr, NodeKind::ExprBinary},
    {"+=", kAssign, NodeKind::ExprCompoundAssign},
    {"-=", kAssign, NodeKind::ExprCompoundAssign},
    {"*=", kAssign, NodeKind::ExprCompoundAssign},
    {"/=", kAssign, NodeKind::ExprCompoundAssign},
    {"%=", kAssign, NodeKind::ExprCompoundAssign},
    {"^=", kAssign, NodeKind::ExprCompoundAssign},
    {"&=", kAssign, NodeKind::ExprCompoundAssign},
    {"|=", kAssign, NodeKind::ExprCompoundAssign},
    {"<<", kShift, NodeKind::ExprBinary},
    {">>", kShift, NodeKind::ExprBinary},
    {"..", kRange, NodeKind::ExprRange},
    {"=", kAssign, NodeKind::ExprAssign},
    {"<", kCompare, NodeKind::ExprBinary},
    {">", kCompare, NodeKind::ExprBinary},
    {"|", kBitOr, NodeKind::ExprBinary},
    {"^", kBitXor, NodeKind::ExprBinary},
    {"&", kBitAnd, NodeKind::ExprBinary},
    {"+", kSum, NodeKind::ExprBinary},
    {"-", kSum, NodeKind::ExprBinary},
    {"*", kProduct, NodeKind::ExprBinary},
    {"/", kProduct, NodeKind::ExprBinary},
    {"%", kProduct, NodeKind::ExprBinary},
};

// Restrictions of the position an expression is parsed in.
struct Ctx {
  // A condition or scrutinee: `Path {` is not a struct literal, and `{` does
  // not begin an optional operand (`for i in 0.. {}`).
  bool no_struct = false;
  // The start of a statement or match arm body: a block-like expression
  // ends the expression unless `.` or `?` follows it.
  bool stmt = false;
};

// An invisible group shows up here as its opening delimiter. The raw_ tests below therefore fail
// on a token that is wrapped in such a group, instead of looking through it.
const Token* raw_next(const ParseStream& in) { return in.peek_tree(); }

bool raw_punct(const ParseStream& in, char c) {
  const Token* t = raw_next(in);
  return t && t->is_punct(c);
}

bool raw_ident(const ParseStream& in, std::string_view text) {
  const Token* t = raw_next(in);
  return t && t->is_ident(text);
}

// `#` and a bracket group: an outer attribute.
bool attr_ahead(const ParseStream& in) {
  const Token* g = in.peek_tree(1);
  return raw_punct(in, '#') && g && g->is_open(Delimiter::Bracket);
}

// `:` that is not the start of `::`.
bool peek_single_colon(const ParseStream& in) { return raw_punct(in, ':') && !in.peek_op("::"); }

// Consumes nothing and returns a pointer into the static table, or null when no operator follows.
// The first match wins, which is why the table's order matters. The test of the first character
// skips most rows before peek_op is called.
const InfixOp* peek_infix(const ParseStream& in) {
  const Token* t = raw_next(in);
  if (!t || t->kind != TokenKind::Punct) return nullptr;
  for (const InfixOp& op : kInfixOps)
    if (op.text[0] == t->punct && in.peek_op(op.text)) return &op;
  return nullptr;
}

void take_op(ParseStream& in, Node& n, std::string_view op) {
  // Punctuation arrives one character per token, so `<<=` takes three steps.
  for (size_t i = 0; i < op.size(); ++i) in.take_into(n);
}

void prepend(Node& n, std::vector<Node>& attrs) {
  if (attrs.empty()) return;
  // Attributes go in front of the existing children because a tree is printed in child order.
  // Clearing the vector afterwards leaves no moved-from nodes for the caller to use by mistake.
  n.kids.insert(n.kids.begin(), std::make_move_iterator(attrs.begin()), std::make_move_iterator(attrs.end()));
  attrs.clear();
}

// Whether an optional operand (of `break`, `return`, `yield`, a range end)
// begins here.
bool can_begin_expr(const ParseStream& in, Ctx ctx) {
  const Token* t = raw_next(in);
  if (!t) return false;
  switch (t->kind) {
    case TokenKind::Literal:
      return true;
    case TokenKind::Open:
      // In a condition the brace opens the body, as in `while x == return {}`, so it is not taken
      // for an operand.
      return !(ctx.no_struct && t->delim == Delimiter::Brace);
    case TokenKind::Close:
      return false;
    case TokenKind::Ident:
      // These three words continue an enclosing construct. Other keywords pass, and if one cannot
      // begin an expression, parse_atom reports the error.
      return t->text != "as" && t->text != "else" && t->text != "in";
    case TokenKind::Punct:
      switch (t->punct) {
        // Besides the prefix operators these begin a closure (`|`), a qualified path (`<`), an
        // attribute (`#`) and a label (`'`).
        case '-': case '!': case '*': case '&': case '|': case '<': case '#': case '\'':
          return true;
        case '.':
          return in.peek_op("..");
        case ':':
          return in.peek_op("::");
        default:
          return false;
      }
  }
  return false;
}

// Lifetime `'a` (also a label's name).
Result<Node> lifetime(ParseStream& in) {
  if (!in.peek_lifetime()) return in.error("expected lifetime");
  Node lt(NodeKind::Lifetime);
  // The apostrophe and the name are separate tokens, hence two steps.
  in.take_into(lt);
  in.take_into(lt);
  return lt;
}

// The parse functions on the road of real nesting (an operand that holds
// another expression) keep small frames: each reads the common case itself
// and hands its other cases and the operators after an operand to functions
// that are not inlined into it.
Result<Node> parse_assign(ParseStream& in, Ctx ctx);
Result<Node> parse_range(ParseStream& in, Ctx ctx);
Result<Node> parse_binary(ParseStream& in, Ctx ctx, Prec min);
Result<Node> parse_unary(ParseStream& in, Ctx ctx);
Result<Node> parse_atom(ParseStream& in, Ctx ctx);
SYNTAX_NOINLINE Result<Node> postfix_rest(ParseStream& in, Ctx ctx, Node&& operand);
SYNTAX_NOINLINE Result<Node> binary_rest(ParseStream& in, Ctx ctx, Node&& operand, Prec min);
SYNTAX_NOINLINE Result<Node> range_rest(ParseStream& in, Ctx ctx, Node&& lhs);
SYNTAX_NOINLINE Result<Node> assign_rest(ParseStream& in, Ctx ctx, Node&& assignee);
SYNTAX_NOINLINE Result<Node> operators_rest(ParseStream& in, Ctx ctx, Node&& lhs);
SYNTAX_NOINLINE Result<Node> parse_if(ParseStream& in);

// A full expression inside a fresh group: no restriction applies.
Result<Node> group_expr(ParseStream& in) { return parse_assign(in, Ctx{}); }

// A range operator with no left operand: `..`, `..=`, `...` first.
const InfixOp* peek_range_prefix(const ParseStream& in) {
  const InfixOp* op = peek_infix(in);
  return op && op->kind == NodeKind::ExprRange ? op : nullptr;
}

// RangeExpression without a start: `..` Expr?, `..=` Expr
SYNTAX_NOINLINE Result<Node> range_prefix(ParseStream& in, Ctx ctx, const InfixOp* op) {
  Node n(NodeKind::ExprRange);
  take_op(in, n, op->text);
  if (op->text != ".." || can_begin_expr(in, ctx)) {
    TRY_REF(end, parse_binary(in, Ctx{ctx.no_struct, false}, kOr));
    n.push(std::move(end));
  }
  return n;
}

// A range without a start, then assignments: `..a = b`.
SYNTAX_NOINLINE Result<Node> range_prefix_assign(ParseStream& in, Ctx ctx, const InfixOp* op) {
  TRY_REF(lhs, range_prefix(in, ctx, op));
  ctx.stmt = false;
  return assign_rest(in, ctx, std::move(lhs));
}

// Expression (assignment level; right-associative): the first operand, then
// every operator level it may be the left operand of.
Result<Node> parse_assign(ParseStream& in, Ctx ctx) {
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  if (const InfixOp* op = peek_range_prefix(in)) return range_prefix_assign(in, ctx, op);
  Result<Node> lhs = parse_unary(in, ctx);
  if (!lhs || (ctx.stmt && detail::is_block_like(*lhs))) return lhs;
  ctx.stmt = false;
  return operators_rest(in, ctx, std::move(lhs).value());
}

// Binary operators, a range, then assignments after a left operand.
Result<Node> operators_rest(ParseStream& in, Ctx ctx, Node&& lhs) {
  TRY_REF(e, binary_rest(in, ctx, std::move(lhs), kOr));
  TRY_ASSIGN(e, range_rest(in, ctx, std::move(e)));
  return assign_rest(in, ctx, std::move(e));
}

// AssignmentExpression | CompoundAssignmentExpression, after the assignee.
// `a = b = c` is `a = (b = c)`: the assignments wait for their right operand
// on a list, and close from the innermost out once the chain ends.
Result<Node> assign_rest(ParseStream& in, Ctx ctx, Node&& assignee) {
  Node lhs = std::move(assignee);
  std::vector<Node> open;
  for (;;) {
    const InfixOp* op = peek_infix(in);
    if (!op || op->prec != kAssign) break;
    Node n(op->kind);
    n.push(std::move(lhs));
    take_op(in, n, op->text);
    open.push_back(std::move(n));
    TRY_ASSIGN(lhs, parse_range(in, ctx));
  }
  while (!open.empty()) {
    open.back().push(std::move(lhs));
    lhs = std::move(open.back());
    open.pop_back();
  }
  return lhs;
}

// RangeExpression (its operands bind tighter than `..`)
Result<Node> parse_range(ParseStream& in, Ctx ctx) {
  if (const InfixOp* op = peek_range_prefix(in)) return range_prefix(in, ctx, op);
  Result<Node> lhs = parse_binary(in, ctx, kOr);
  if (!lhs || (ctx.stmt && detail::is_block_like(*lhs))) return lhs;
  ctx.stmt = false;
  return range_rest(in, ctx, std::move(lhs).value());
}

Result<Node> range_rest(ParseStream& in, Ctx ctx, Node&& lhs) {
  const InfixOp* op = peek_infix(in);
  if (!op || op->kind != NodeKind::ExprRange) return std::move(lhs);
  Node n(NodeKind::ExprRange);
  n.push(std::move(lhs));
  take_op(in, n, op->text);
  if (op->text != ".." || can_begin_expr(in, ctx)) {
    TRY_REF(end, parse_binary(in, ctx, kOr));
    n.push(std::move(end));
  }
  return n;
}

// Binary operators from `||` to `as`
Result<Node> parse_binary(ParseStream& in, Ctx ctx, Prec min) {
  Result<Node> lhs = parse_unary(in, ctx);
  if (!lhs || (ctx.stmt && detail::is_block_like(*lhs))) return lhs;
  ctx.stmt = false;
  return binary_rest(in, ctx, std::move(lhs).value(), min);
}

// The operators after a parsed left operand, with a list of operators
// waiting for their right operand (their precedences rise towards the back):
// no chain of operators, of one precedence or of several, nests on the
// machine stack. `as` binds tighter than every binary operator, so a cast
// applies to the operand just read.
Result<Node> binary_rest(ParseStream& in, Ctx ctx, Node&& operand, Prec min) {
  Node lhs = std::move(operand);
  struct Waiting {
    Node n;  // the operator's node, holding its left operand and the operator
    Prec prec;
  };
  std::vector<Waiting> waiting;
  for (;;) {
    if (raw_ident(in, "as")) {
      // TypeCastExpression: `as` Type
      Node n(NodeKind::ExprCast);
      n.push(std::move(lhs));
      in.take_into(n);
      TRY_REF(ty, parse_type_no_bounds(in));
      n.push(std::move(ty));
      lhs = std::move(n);
      continue;
    }
    const InfixOp* op = peek_infix(in);
    if (!op || op->kind != NodeKind::ExprBinary || op->prec < min) break;
    // The waiting operators that bind at least as tightly (left
    // associativity) take the operand read last.
    while (!waiting.empty() && waiting.back().prec >= op->prec) {
      waiting.back().n.push(std::move(lhs));
      lhs = std::move(waiting.back().n);
      waiting.pop_back();
    }
    Node n(NodeKind::ExprBinary);
    n.push(std::move(lhs));
    take_op(in, n, op->text);
    waiting.push_back({std::move(n), op->prec});
    TRY_ASSIGN(lhs, parse_unary(in, ctx));
  }
  while (!waiting.empty()) {
    waiting.back().n.push(std::move(lhs));
    lhs = std::move(waiting.back().n);
    waiting.pop_back();
  }
  return lhs;
}

// Outer attributes before an expression
SYNTAX_NOINLINE Result<Node> unary_with_attrs(ParseStream& in, Ctx ctx) {
  TRY_REF(attrs, detail::outer_attrs(in));
  if (attrs.empty()) return in.error("expected an expression");
  TRY_REF(e, parse_unary(in, ctx));
  prepend(e, attrs);
  return std::move(e);
}

// Prefix operators: BorrowExpression, NegationExpression, DereferenceExpression
SYNTAX_NOINLINE Result<Node> unary_prefix(ParseStream& in, Ctx ctx) {
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  ctx.stmt = false;
  if (raw_punct(in, '&')) {
    // BorrowExpression: `&` `mut`? | `&` `raw` (`const` | `mut`)
    Node n(NodeKind::ExprReference);
    in.take_into(n);
    if (raw_ident(in, "raw") && (in.peek_ident_at(1, "const") || in.peek_ident_at(1, "mut"))) {
      in.take_into(n);
      in.take_into(n);
    } else if (raw_ident(in, "mut")) {
      in.take_into(n);
    }
    TRY_REF(operand, parse_unary(in, ctx));
    n.push(std::move(operand));
    return n;
  }
  // NegationExpression | DereferenceExpression
  Node n(NodeKind::ExprUnary);
  in.take_into(n);
  TRY_REF(operand, parse_unary(in, ctx));
  n.push(std::move(operand));
  return n;
}

// Outer attributes before an expression, prefix operators, then the operand
// and its postfix operators
Result<Node> parse_unary(ParseStream& in, Ctx ctx) {
  if (attr_ahead(in)) return unary_with_attrs(in, ctx);
  const Token* t = raw_next(in);
  if (t && (t->is_punct('-') || t->is_punct('!') || t->is_punct('*') || t->is_punct('&')))
    return unary_prefix(in, ctx);
  Result<Node> atom = parse_atom(in, ctx);
  if (!atom) return atom;
  return postfix_rest(in, ctx, std::move(atom).value());
}

// A comma-separated list of expressions up to the end of a group's contents.
Status comma_exprs(ParseStream& g, Node& n) {
  while (!g.is_empty()) {
    TRY_REF(e, group_expr(g));
    n.push(std::move(e));
    if (g.is_empty()) break;
    TRY(g.expect_punct(n, ','));
  }
  return Status::Ok();
}

// CallParams `(` (Expr `,`)* `)`, appended to `n`
SYNTAX_NOINLINE Status call_args(ParseStream& in, Node& n) {
  TRY_REF(g, in.enter_group(n, Delimiter::Parenthesis, "expected parentheses"));
  TRY(comma_exprs(g.content, n));
  g.close_group(n);
  return Status::Ok();
}

// `.` and what follows it, applied to `e`: AwaitExpression,
// TupleIndexingExpression, MethodCallExpression, FieldExpression.
SYNTAX_NOINLINE Status postfix_dot(ParseStream& in, Node& e) {
  Node n;
  // The `.` with the delimiters of any invisible group it opens or ends.
  Node dot(NodeKind::Verbatim);
  in.take_into(dot);
  const Token* f = raw_next(in);
  if (f && f->is_ident("await")) {
    n.kind = NodeKind::ExprAwait;
  } else if (f && f->is_literal()) {
    // `x.0.1` arrives as one float token `0.1`
    n.kind = NodeKind::ExprField;
  } else if (f && f->is_ident()) {
    bool turbofish = in.peek_punct_at(1, ':') && in.peek_punct_at(2, ':');
    const Token* after = in.peek_tree(1);
    if (turbofish || (after && after->is_open(Delimiter::Parenthesis))) {
      n.kind = NodeKind::ExprMethodCall;
      n.push(std::move(e));
      for (Node& k : dot.kids) n.push(std::move(k));
      in.take_into(n);
      if (turbofish) {
        TRY(in.expect_op(n, "::", "`::`"));
        TRY_REF(args, parse_generic_args(in));
        n.push(std::move(args));
      }
      TRY(call_args(in, n));
      e = std::move(n);
      return Status::Ok();
    }
    n.kind = NodeKind::ExprField;
  } else {
    return in.error("expected identifier or integer");
  }
  n.push(std::move(e));
  for (Node& k : dot.kids) n.push(std::move(k));
  in.take_into(n);
  e = std::move(n);
  return Status::Ok();
}

// IndexExpression, applied to `e`
SYNTAX_NOINLINE Status postfix_index(ParseStream& in, Node& e) {
  Node n(NodeKind::ExprIndex);
  n.push(std::move(e));
  TRY_REF(g, in.enter_group(n, Delimiter::Bracket, "expected square brackets"));
  TRY_REF(index, group_expr(g.content));
  n.push(std::move(index));
  g.close_group(n);
  e = std::move(n);
  return Status::Ok();
}

// CallExpression, applied to `e`
SYNTAX_NOINLINE Status postfix_call(ParseStream& in, Node& e) {
  Node n(NodeKind::ExprCall);
  n.push(std::move(e));
  TRY(call_args(in, n));
  e = std::move(n);
  return Status::Ok();
}

// Postfix operators: `?`, `.await`, fields, method calls, calls, indexing
Result<Node> postfix_rest(ParseStream& in, Ctx ctx, Node&& operand) {
  Node e = std::move(operand);
  // After a block-like expression in statement position only `.` and `?`
  // continue it.
  bool block_stmt = ctx.stmt && detail::is_block_like(e);
  for (;;) {
    const Token* t = raw_next(in);
    if (!t) return e;
    if (t->is_punct('?')) {
      // ErrorPropagationExpression
      Node n(NodeKind::ExprTry);
      n.push(std::move(e));
      in.take_into(n);
      e = std::move(n);
    } else if (t->is_punct('.') && !in.peek_op("..")) {
      TRY(postfix_dot(in, e));
    } else if (!block_stmt && t->is_open(Delimiter::Parenthesis)) {
      TRY(postfix_call(in, e));
    } else if (!block_stmt && t->is_open(Delimiter::Bracket)) {
      TRY(postfix_index(in, e));
    } else {
      return e;
    }
    block_stmt = false;
  }
}

// Label `'a` `:` before a loop or block
SYNTAX_NOINLINE Result<Node> parse_label(ParseStream& in) {
  Node l(NodeKind::Label);
  TRY_REF(lt, lifetime(in));
  l.push(std::move(lt));
  TRY(in.expect_punct(l, ':'));
  return l;
}

// BlockExpression with optional label and `unsafe`, into `n`
Status block_into(ParseStream& in, Node& n) {
  TRY_REF(b, parse_block(in));
  n.push(std::move(b));
  return Status::Ok();
}

// `if` Expr Block (`else` (ExprIf | Block))?
// An `else if` chain is read in a loop; each ExprIf holds the next one.
Result<Node> parse_if(ParseStream& in) {
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  std::vector<Node> chain;
  for (;;) {
    Node& n = chain.emplace_back(NodeKind::ExprIf);
    in.take_into(n);
    TRY_REF(cond, parse_assign(in, Ctx{true, false}));
    n.push(std::move(cond));
    TRY(block_into(in, n));
    if (!raw_ident(in, "else")) break;
    in.take_into(n);
    if (!raw_ident(in, "if")) {
      TRY(block_into(in, n));
      break;
    }
  }
  while (chain.size() > 1) {
    Node last = std::move(chain.back());
    chain.pop_back();
    chain.back().push(std::move(last));
  }
  return std::move(chain.back());
}

// MatchExpression: `match` Scrutinee `{` InnerAttribute* MatchArm* `}`
SYNTAX_NOINLINE Result<Node> parse_match(ParseStream& in) {
  Node n(NodeKind::ExprMatch);
  in.take_into(n);
  TRY_REF(scrutinee, parse_assign(in, Ctx{true, false}));
  n.push(std::move(scrutinee));
  TRY_REF(g, in.enter_group(n, Delimiter::Brace, "expected curly braces"));
  ParseStream& body = g.content;
  TRY_REF(inner, detail::inner_attrs(body));
  for (Node& a : inner) n.push(std::move(a));
  while (!body.is_empty()) {
    // MatchArm `=>` Expression `,`?
    Node arm(NodeKind::MatchArm);
    TRY_REF(attrs, detail::outer_attrs(body));
    for (Node& a : attrs) arm.push(std::move(a));
    TRY_REF(pat, parse_pat(body));
    arm.push(std::move(pat));
    if (raw_ident(body, "if")) {
      body.take_into(arm);
      TRY_REF(guard_expr, parse_assign(body, Ctx{}));
      arm.push(std::move(guard_expr));
    }
    TRY(body.expect_op(arm, "=>", "`=>`"));
    TRY_REF(value, parse_assign(body, Ctx{false, true}));
    bool block_like = detail::is_block_like(value);
    arm.push(std::move(value));
    if (raw_punct(body, ',')) {
      body.take_into(arm);
    } else if (!block_like && !body.is_empty()) {
      return body.error_at_next("expected `,`");
    }
    n.push(std::move(arm));
  }
  g.close_group(n);
  return n;
}

// ClosureParameters between `|` and `|`, or `||`
SYNTAX_NOINLINE Status closure_params(ParseStream& in, Node& n) {
  if (in.peek_op("||")) {
    in.take_into(n);
    in.take_into(n);
    return Status::Ok();
  }
  TRY(in.expect_punct(n, '|'));
  while (!raw_punct(in, '|')) {
    // ClosureParam: OuterAttribute* PatternNoTopAlt (`:` Type)?
    TRY_REF(attrs, detail::outer_attrs(in));
    TRY_REF(pat, parse_pat_no_top_alt(in));
    if (peek_single_colon(in)) {
      Node typed(NodeKind::PatType);
      typed.push(std::move(pat));
      in.take_into(typed);
      TRY_REF(ty, parse_type(in));
      typed.push(std::move(ty));
      pat = std::move(typed);
    }
    prepend(pat, attrs);
    n.push(std::move(pat));
    if (raw_punct(in, '|')) break;
    if (!raw_punct(in, ',')) return in.error("expected `,` or `|`");
    in.take_into(n);
  }
  return in.expect_punct(n, '|');
}

// ClosureExpression: ForLifetimes? `const`? `static`? `async`? `move`? params body
SYNTAX_NOINLINE Result<Node> parse_closure(ParseStream& in, Ctx ctx) {
  Node n(NodeKind::ExprClosure);
  if (raw_ident(in, "for")) {
    // ForLifetimes `for` `<` (Lifetime `,`)* `>`
    Node fl(NodeKind::ForLifetimes);
    in.take_into(fl);
    TRY(in.expect_punct(fl, '<'));
    while (!raw_punct(in, '>')) {
      Node lp(NodeKind::LifetimeParam);
      TRY_REF(lt, lifetime(in));
      lp.push(std::move(lt));
      fl.push(std::move(lp));
      if (!raw_punct(in, ',')) break;
      in.take_into(fl);
    }
    TRY(in.expect_punct(fl, '>'));
    n.push(std::move(fl));
  }
  for (std::string_view q : {"const", "static", "async", "move"})
    if (raw_ident(in, q)) in.take_into(n);
  TRY(closure_params(in, n));
  if (in.peek_op("->")) {
    TRY_REF(ret, parse_return_type(in));
    n.push(std::move(ret));
    Node body(NodeKind::ExprBlock);
    TRY(block_into(in, body));
    n.push(std::move(body));
    return n;
  }
  TRY_REF(body, parse_assign(in, Ctx{ctx.no_struct, false}));
  n.push(std::move(body));
  return n;
}

// Whether `async`/`move`/`static`/`const` at the read position begin a closure.
bool closure_ahead(const ParseStream& in) {
  // Four steps cover up to three qualifiers and the bar, as in `static async move |x|`. In `async
  // move {}` the brace ends the search with false, and parse_atom goes on to read an async block.
  for (size_t i = 0; i < 4; ++i) {
    const Token* t = in.peek_tree(i);
    if (!t) return false;
    if (t->is_punct('|')) return true;
    if (!(t->is_ident("async") || t->is_ident("move") || t->is_ident("static") || t->is_ident("const")))
      return false;
  }
  return false;
}

// StructExpression after its path: `{` (FieldValue `,`)* (`..` Expr?)? `}`
Status struct_body(ParseStream& in, Node& n) {
  TRY_REF(g, in.enter_group(n, Delimiter::Brace, "expected curly braces"));
  ParseStream& body = g.content;
  while (!body.is_empty()) {
    if (body.peek_op("..")) {
      // StructBase
      take_op(body, n, "..");
      if (!body.is_empty()) {
        TRY_REF(base, group_expr(body));
        n.push(std::move(base));
      }
      break;
    }
    // StructExprField: OuterAttribute* (member `:` Expr | ident)
    Node fv(NodeKind::FieldValue);
    TRY_REF(attrs, detail::outer_attrs(body));
    for (Node& a : attrs) fv.push(std::move(a));
    const Token* t = raw_next(body);
    bool member = t && (t->is_ident() || (t->is_literal() && classify_literal(t->text) == LitKind::Int));
    if (!member) return body.error("expected identifier");
    body.take_into(fv);
    if (peek_single_colon(body)) {
      body.take_into(fv);
      TRY_REF(value, group_expr(body));
      fv.push(std::move(value));
    } else if (!t->is_ident()) {
      return body.error_at_next("expected `:`");
    }
    n.push(std::move(fv));
    if (body.is_empty()) break;
    TRY(body.expect_punct(n, ','));
  }
  g.close_group(n);
  return Status::Ok();
}

// Keyword operand expressions: `break`, `continue`, `return`, `yield`, `become`
SYNTAX_NOINLINE Result<Node> parse_jump(ParseStream& in, Ctx ctx, NodeKind kind) {
  Node n(kind);
  in.take_into(n);
  // A label, or a `$l:lifetime` fragment (an invisible group around just the
  // lifetime); a longer group is an expression fragment such as `'a: loop {}`.
  const Token* t = raw_next(in);
  bool label_group = t && t->is_open(Delimiter::None) && t->match == 3;
  size_t after = label_group ? 1 : 2;
  // `break 'a: loop {}` breaks with a labelled loop as its value.
  bool labelled_value =
      in.peek_punct_at(after, ':') && !(in.peek_tree(after)->joint() && in.peek_punct_at(after + 1, ':'));
  if ((kind == NodeKind::ExprBreak || kind == NodeKind::ExprContinue) && in.peek_lifetime() &&
      (!t->is_open() || label_group) && !(kind == NodeKind::ExprBreak && labelled_value)) {
    TRY_REF(lt, lifetime(in));
    n.push(std::move(lt));
  }
  if (kind == NodeKind::ExprContinue) return n;
  if (kind == NodeKind::ExprBecome || can_begin_expr(in, ctx)) {
    TRY_REF(value, parse_assign(in, Ctx{ctx.no_struct, false}));
    n.push(std::move(value));
  }
  return n;
}

// Paren, tuple and unit: `(` `)`, `(` Expr `)`, `(` (Expr `,`)+ Expr? `)`
SYNTAX_NOINLINE Result<Node> parse_paren(ParseStream& in) {
  Node n(NodeKind::ExprTuple);
  TRY_REF(g, in.enter_group(n, Delimiter::Parenthesis, "expected parentheses"));
  ParseStream& c = g.content;
  if (!c.is_empty()) {
    TRY_REF(first, group_expr(c));
    n.push(std::move(first));
    if (c.is_empty()) {
      n.kind = NodeKind::ExprParen;
    } else {
      TRY(c.expect_punct(n, ','));
      while (!c.is_empty()) {
        TRY_REF(e, group_expr(c));
        n.push(std::move(e));
        if (c.is_empty()) break;
        TRY(c.expect_punct(n, ','));
      }
    }
  }
  g.close_group(n);
  return n;
}

// ArrayExpression: `[` (Expr `,`)* `]` | `[` Expr `;` Expr `]`
SYNTAX_NOINLINE Result<Node> parse_array(ParseStream& in) {
  Node n(NodeKind::ExprArray);
  TRY_REF(g, in.enter_group(n, Delimiter::Bracket, "expected square brackets"));
  ParseStream& c = g.content;
  if (!c.is_empty()) {
    TRY_REF(first, group_expr(c));
    n.push(std::move(first));
    if (raw_punct(c, ';')) {
      n.kind = NodeKind::ExprRepeat;
      c.take_into(n);
      TRY_REF(count, group_expr(c));
      n.push(std::move(count));
    } else if (!c.is_empty()) {
      TRY(c.expect_punct(n, ','));
      TRY(comma_exprs(c, n));
    }
  }
  g.close_group(n);
  return n;
}

// A loop or block after its optional label
// The keyword of a loop and its condition or pattern and iterator, into `n`
SYNTAX_NOINLINE Status loop_header(ParseStream& in, Node& n) {
  in.take_into(n);
  if (n.kind == NodeKind::ExprWhile) {
    TRY_REF(cond, parse_assign(in, Ctx{true, false}));
    n.push(std::move(cond));
  } else if (n.kind == NodeKind::ExprForLoop) {
    TRY_REF(pat, parse_pat(in));
    n.push(std::move(pat));
    TRY(in.expect_ident(n, "in"));
    TRY_REF(iter, parse_assign(in, Ctx{true, false}));
    n.push(std::move(iter));
  }
  return Status::Ok();
}

SYNTAX_NOINLINE Result<Node> parse_labelled(ParseStream& in, Node* label) {
  const Token* t = raw_next(in);
  Node n;
  if (t && t->is_ident("loop")) {
    n.kind = NodeKind::ExprLoop;
  } else if (t && t->is_ident("while")) {
    n.kind = NodeKind::ExprWhile;
  } else if (t && t->is_ident("for")) {
    n.kind = NodeKind::ExprForLoop;
  } else {
    n.kind = NodeKind::ExprBlock;
  }
  if (label) n.push(std::move(*label));
  if (n.kind == NodeKind::ExprBlock) {
    if (raw_ident(in, "unsafe")) in.take_into(n);
  } else {
    TRY(loop_header(in, n));
  }
  TRY(block_into(in, n));
  return n;
}

// MacroInvocation after its path: `!` and a delimited group
SYNTAX_NOINLINE Result<Node> path_macro(ParseStream& in, Node& path) {
  Node n(NodeKind::ExprMacro);
  n.push(std::move(path));
  in.take_into(n);
  in.take_tree_into(n);
  return n;
}

// StructExpression after its path
SYNTAX_NOINLINE Result<Node> path_struct(ParseStream& in, Node& path) {
  Node n(NodeKind::ExprStruct);
  n.push(std::move(path));
  TRY(struct_body(in, n));
  return n;
}

// PathExpression, StructExpression or MacroInvocation
SYNTAX_NOINLINE Result<Node> parse_path_expr(ParseStream& in, Ctx ctx) {
  Result<Node> path = parse_path(in, PathStyle::Expr);
  if (!path) return path;
  const Token* t = raw_next(in);
  if (t && t->is_punct('!') && !in.peek_op("!=")) {
    const Token* g = in.peek_tree(1);
    if (g && g->is_open() && g->delim != Delimiter::None) return path_macro(in, *path);
  }
  if (!ctx.no_struct && t && t->is_open(Delimiter::Brace)) return path_struct(in, *path);
  Node n(NodeKind::ExprPath);
  n.push(std::move(path).value());
  return n;
}

// An expression of one token: a literal, `true`, `false`, `_`.
SYNTAX_NOINLINE Result<Node> atom_token(ParseStream& in, NodeKind kind) {
  Node n(kind);
  in.take_into(n);
  return n;
}

// A label, then the loop or block it names
SYNTAX_NOINLINE Result<Node> atom_labelled(ParseStream& in) {
  TRY_REF(label, parse_label(in));
  return parse_labelled(in, &label);
}

// A fragment of a declarative macro, parsed as one expression.
SYNTAX_NOINLINE Result<Node> atom_group(ParseStream& in) {
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  Node n(NodeKind::ExprGroup);
  TRY_REF(g, in.enter_group(n, Delimiter::None, "expected an expression"));
  TRY_REF(e, group_expr(g.content));
  n.push(std::move(e));
  g.close_group(n);
  return n;
}

// A keyword and a block: `const {}`, `try {}`, `async {}`, `async move {}`
SYNTAX_NOINLINE Result<Node> atom_keyword_block(ParseStream& in, NodeKind kind) {
  Node n(kind);
  in.take_into(n);
  if (kind == NodeKind::ExprAsync && raw_ident(in, "move")) in.take_into(n);
  TRY(block_into(in, n));
  return n;
}

// `let` Pattern `=` Scrutinee, the scrutinee binding tighter than `&&` (and
// possibly another `let`: the guard bounds that recursion).
SYNTAX_NOINLINE Result<Node> atom_let(ParseStream& in, Ctx ctx) {
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  Node n(NodeKind::ExprLet);
  in.take_into(n);
  TRY_REF(pat, parse_pat(in));
  n.push(std::move(pat));
  TRY(in.expect_punct(n, '='));
  TRY_REF(value, parse_binary(in, Ctx{ctx.no_struct, false}, kCompare));
  n.push(std::move(value));
  return n;
}

// `try!(...)`, the macro of edition 2015 (`try` is a keyword since).
SYNTAX_NOINLINE Result<Node> atom_try_macro(ParseStream& in) {
  Node seg(NodeKind::PathSegment);
  in.take_into(seg);
  Node path(NodeKind::Path);
  path.push(std::move(seg));
  Node n(NodeKind::ExprMacro);
  n.push(std::move(path));
  in.take_into(n);
  in.take_tree_into(n);
  return n;
}

// The operand forms that bind tightest, and the expressions that begin with
// a keyword. Every form is read by a function of its own, so this frame
// stays small on the road of nesting.
Result<Node> parse_atom(ParseStream& in, Ctx ctx) {
  const Token* t = raw_next(in);
  if (!t) return in.error("expected an expression");
  switch (t->kind) {
    case TokenKind::Literal:
      return atom_token(in, NodeKind::ExprLit);
    case TokenKind::Open:
      switch (t->delim) {
        case Delimiter::Parenthesis:
          return parse_paren(in);
        case Delimiter::Bracket:
          return parse_array(in);
        case Delimiter::Brace:
          return parse_labelled(in, nullptr);
        case Delimiter::None: {
          // A `$l:lifetime` fragment as a label: `$l: loop {}`.
          if (t->match == 3 && in.peek_lifetime() && in.peek_punct_at(1, ':') && !in.peek_punct_at(2, ':'))
            return atom_labelled(in);
          // A `$p:path` fragment naming a macro: `$p!(...)`.
          const Token* args = in.peek_tree(2);
          if (in.peek_punct_at(1, '!') && args && args->is_open() && args->delim != Delimiter::None)
            return parse_path_expr(in, ctx);
          return atom_group(in);
        }
      }
      break;
    case TokenKind::Close:
      break;
    case TokenKind::Punct:
      if (t->is_punct('|')) return parse_closure(in, ctx);
      if (t->is_punct('\'') && in.peek_lifetime()) return atom_labelled(in);
      if (t->is_punct('<') || in.peek_op("::")) return parse_path_expr(in, ctx);
      break;
    case TokenKind::Ident: {
      std::string_view w = t->text;
      if (w == "true" || w == "false") return atom_token(in, NodeKind::ExprLit);
      if (w == "if") return parse_if(in);
      if (w == "match") return parse_match(in);
      if (w == "loop" || w == "while") return parse_labelled(in, nullptr);
      if (w == "for") {
        if (in.peek_punct_at(1, '<')) return parse_closure(in, ctx);
        return parse_labelled(in, nullptr);
      }
      if (w == "unsafe" && in.peek_tree(1) && in.peek_tree(1)->is_open(Delimiter::Brace))
        return parse_labelled(in, nullptr);
      if (w == "const" && in.peek_tree(1) &&
          (in.peek_tree(1)->is_open(Delimiter::Brace) || detail::is_block_fragment(in.peek_tree(1))))
        return atom_keyword_block(in, NodeKind::ExprConst);
      if (w == "try" && in.peek_tree(1) && in.peek_tree(1)->is_open(Delimiter::Brace))
        return atom_keyword_block(in, NodeKind::ExprTryBlock);
      if (w == "async" || w == "move" || w == "static" || w == "const") {
        if (closure_ahead(in)) return parse_closure(in, ctx);
        // AsyncBlockExpression: `async` `move`? Block
        if (w == "async") return atom_keyword_block(in, NodeKind::ExprAsync);
        break;
      }
      if (w == "break") return parse_jump(in, ctx, NodeKind::ExprBreak);
      if (w == "continue") return parse_jump(in, ctx, NodeKind::ExprContinue);
      if (w == "return") return parse_jump(in, ctx, NodeKind::ExprReturn);
      if (w == "yield") return parse_jump(in, ctx, NodeKind::ExprYield);
      if (w == "become") return parse_jump(in, ctx, NodeKind::ExprBecome);
      if (w == "let") return atom_let(in, ctx);
      if (w == "_") return atom_token(in, NodeKind::ExprUnderscore);
      if (w == "try" && in.peek_punct_at(1, '!') && in.peek_tree(2) && in.peek_tree(2)->is_open())
        return atom_try_macro(in);
      if (!is_keyword(w) || w == "self" || w == "Self" || w == "super" || w == "crate")
        return parse_path_expr(in, ctx);
      break;
    }
  }
  return in.error("expected an expression");
}

}  // namespace

namespace detail {

Result<std::vector<Node>> outer_attrs(ParseStream& in) {
  if (!attr_ahead(in)) return std::vector<Node>{};
  return parse_outer_attrs(in);
}

Result<std::vector<Node>> inner_attrs(ParseStream& in) {
  // Peeks first, so that in the usual case of no attribute the attribute parser is not entered.
  if (!raw_punct(in, '#') || !in.peek_punct_at(1, '!')) return std::vector<Node>{};
  return parse_inner_attrs(in);
}

bool is_block_like(const Node& e) {
  switch (e.kind) {
    case NodeKind::ExprBlock:
    case NodeKind::ExprConst:
    case NodeKind::ExprTryBlock:
    case NodeKind::ExprIf:
    case NodeKind::ExprMatch:
    case NodeKind::ExprLoop:
    case NodeKind::ExprWhile:
    case NodeKind::ExprForLoop:
      return true;
    case NodeKind::ExprGroup:
      // A fragment such as `$b:block` stands for what it holds.
      for (const Node& k : e.kids)
        if (is_expr_kind(k.kind)) return is_block_like(k);
      return false;
    case NodeKind::ExprMacro:
      // A macro invocation in braces.
      for (const Node& k : e.kids)
        if (k.is_leaf() && k.tok.is_open()) return k.tok.delim == Delimiter::Brace;
      return false;
    default:
      // An `async` block and a struct literal also end in a brace but are not block-like, so at
      // the start of a statement operators may continue them.
      return false;
  }
}

Result<Node> parse_stmt_expr(ParseStream& in, std::vector<Node> attrs, bool* is_macro) {
  *is_macro = false;
  Ctx ctx{false, true};
  const Token* t = raw_next(in);
  bool prefix = t && (t->is_punct('-') || t->is_punct('!') || t->is_punct('*') || t->is_punct('&') ||
                      in.peek_op(".."));
  if (prefix || !t) {
    TRY_REF(e, parse_assign(in, ctx));
    prepend(e, attrs);
    return std::move(e);
  }
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  TRY_REF(atom, parse_atom(in, ctx));
  prepend(atom, attrs);
  // In braces it stands alone unless `.` or `?` continues it.
  bool continued = raw_punct(in, '?') || (raw_punct(in, '.') && !in.peek_op(".."));
  if (atom.is(NodeKind::ExprMacro) &&
      ((is_block_like(atom) && !continued) || raw_punct(in, ';') || in.is_empty())) {
    *is_macro = true;
    return std::move(atom);
  }
  // Continue through every level the atom may be the left operand of.
  TRY_REF(e, postfix_rest(in, ctx, std::move(atom)));
  if (is_block_like(e)) return std::move(e);
  ctx.stmt = false;
  return operators_rest(in, ctx, std::move(e));
}

bool is_block_fragment(const Token* t) {
  if (!t || !t->is_open(Delimiter::None) || t->match < 3) return false;
  const Token* inner = t + 1;
  // The inner group must fill the outer one. With the outer opening at 0, the inner at 1 and its
  // close at 1 + m, the outer close has to be at m + 2. The smallest case is an empty pair of
  // braces, with distances 1 and 3.
  return (inner->is_open(Delimiter::Brace) || inner->is_open(Delimiter::None)) && inner->match + 2 == t->match;
}

// A `$b:block` fragment: the Block of the braces it holds, with the group's
// delimiters around them.
SYNTAX_NOINLINE Result<Node> block_fragment(ParseStream& in) {
  Node b(NodeKind::Block);
  TRY_REF(g, in.enter_group(b, Delimiter::None, "expected curly braces"));
  TRY_REF(inner, parse_block_impl(g.content));
  for (Node& k : inner.kids) b.push(std::move(k));
  g.close_group(b);
  return b;
}

// BlockExpression: `{` InnerAttribute* Statements? `}`, or a `$b:block`
// fragment: an invisible group around the braces, its delimiters kept in the
// Block around them.
Result<Node> parse_block_impl(ParseStream& in) {
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  if (is_block_fragment(in.peek_tree())) return block_fragment(in);
  Node b(NodeKind::Block);
  TRY_REF(g, in.enter_group(b, Delimiter::Brace, "expected curly braces"));
  TRY_REF(inner, detail::inner_attrs(g.content));
  for (Node& a : inner) b.push(std::move(a));
  TRY_REF(stmts, parse_stmts(g.content));
  for (Node& s : stmts) b.push(std::move(s));
  g.close_group(b);
  return b;
}

}  // namespace detail

// Expression
Result<Node> parse_expr(ParseStream& in) { return parse_assign(in, Ctx{}); }

// ExpressionExceptStructExpression, `let` chains included
Result<Node> parse_expr_no_struct(ParseStream& in) { return parse_assign(in, Ctx{true, false}); }

// BlockExpression
Result<Node> parse_block(ParseStream& in) { return detail::parse_block_impl(in); }

}  // namespace syntax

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
  kCast,
};

// Infix operators, longest spelling first so that `<<=` wins over `<<` and `<`.
// `=>` is listed to stop an expression before a match arm's arrow.
struct InfixOp {
  std::string_view text;
  Prec prec;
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

const InfixOp* peek_infix(const ParseStream& in) {
  const Token* t = raw_next(in);
  if (!t || t->kind != TokenKind::Punct) return nullptr;
  for (const InfixOp& op : kInfixOps)
    if (op.text[0] == t->punct && in.peek_op(op.text)) return &op;
  return nullptr;
}

void take_op(ParseStream& in, Node& n, std::string_view op) {
  for (size_t i = 0; i < op.size(); ++i) in.take_into(n);
}

void prepend(Node& n, std::vector<Node>& attrs) {
  if (attrs.empty()) return;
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
      return !(ctx.no_struct && t->delim == Delimiter::Brace);
    case TokenKind::Close:
      return false;
    case TokenKind::Ident:
      return t->text != "as" && t->text != "else" && t->text != "in";
    case TokenKind::Punct:
      switch (t->punct) {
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
  in.take_into(lt);
  in.take_into(lt);
  return lt;
}

Result<Node> parse_assign(ParseStream& in, Ctx ctx);
Result<Node> parse_range(ParseStream& in, Ctx ctx);
Result<Node> parse_binary(ParseStream& in, Ctx ctx, Prec min);
Result<Node> parse_unary(ParseStream& in, Ctx ctx);
Result<Node> parse_atom(ParseStream& in, Ctx ctx);
Result<Node> postfix_rest(ParseStream& in, Ctx ctx, Node e);
Result<Node> binary_rest(ParseStream& in, Ctx ctx, Node lhs, Prec min);
Result<Node> range_rest(ParseStream& in, Ctx ctx, Node lhs);
Result<Node> assign_rest(ParseStream& in, Ctx ctx, Node lhs);
Result<Node> parse_if(ParseStream& in);

// A full expression inside a fresh group: no restriction applies.
Result<Node> group_expr(ParseStream& in) { return parse_assign(in, Ctx{}); }

// Expression (assignment level; right-associative)
Result<Node> parse_assign(ParseStream& in, Ctx ctx) {
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  TRY_ASSIGN(Node lhs, parse_range(in, ctx));
  if (ctx.stmt && detail::is_block_like(lhs)) return lhs;
  ctx.stmt = false;
  return assign_rest(in, ctx, std::move(lhs));
}

// AssignmentExpression | CompoundAssignmentExpression, after the assignee.
// `a = b = c` is `a = (b = c)`: the assignments wait for their right operand
// on a list, and close from the innermost out once the chain ends.
Result<Node> assign_rest(ParseStream& in, Ctx ctx, Node lhs) {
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
  const InfixOp* op = peek_infix(in);
  if (op && op->kind == NodeKind::ExprRange) {
    Node n(NodeKind::ExprRange);
    take_op(in, n, op->text);
    if (op->text != ".." || can_begin_expr(in, ctx)) {
      TRY_ASSIGN(Node end, parse_binary(in, Ctx{ctx.no_struct, false}, kOr));
      n.push(std::move(end));
    }
    return n;
  }
  TRY_ASSIGN(Node lhs, parse_binary(in, ctx, kOr));
  if (ctx.stmt && detail::is_block_like(lhs)) return lhs;
  ctx.stmt = false;
  return range_rest(in, ctx, std::move(lhs));
}

Result<Node> range_rest(ParseStream& in, Ctx ctx, Node lhs) {
  const InfixOp* op = peek_infix(in);
  if (!op || op->kind != NodeKind::ExprRange) return lhs;
  Node n(NodeKind::ExprRange);
  n.push(std::move(lhs));
  take_op(in, n, op->text);
  if (op->text != ".." || can_begin_expr(in, ctx)) {
    TRY_ASSIGN(Node end, parse_binary(in, ctx, kOr));
    n.push(std::move(end));
  }
  return n;
}

// Binary operators from `||` to `as`, by precedence climbing
Result<Node> parse_binary(ParseStream& in, Ctx ctx, Prec min) {
  TRY_ASSIGN(Node lhs, parse_unary(in, ctx));
  if (ctx.stmt && detail::is_block_like(lhs)) return lhs;
  ctx.stmt = false;
  return binary_rest(in, ctx, std::move(lhs), min);
}

// The operators after a parsed left operand. A chain of one precedence is a
// loop here; only an operand that binds tighter than its operator's level
// recurses, at most once per precedence level.
Result<Node> binary_rest(ParseStream& in, Ctx ctx, Node lhs, Prec min) {
  for (;;) {
    if (kCast >= min && raw_ident(in, "as")) {
      // TypeCastExpression: `as` Type
      Node n(NodeKind::ExprCast);
      n.push(std::move(lhs));
      in.take_into(n);
      TRY_ASSIGN(Node ty, parse_type_no_bounds(in));
      n.push(std::move(ty));
      lhs = std::move(n);
      continue;
    }
    const InfixOp* op = peek_infix(in);
    if (!op || op->kind != NodeKind::ExprBinary || op->prec < min) return lhs;
    Node n(NodeKind::ExprBinary);
    n.push(std::move(lhs));
    take_op(in, n, op->text);
    TRY_ASSIGN(Node rhs, parse_binary(in, ctx, static_cast<Prec>(op->prec + 1)));
    n.push(std::move(rhs));
    lhs = std::move(n);
  }
}

// Outer attributes before an expression, prefix operators, then the operand
Result<Node> parse_unary(ParseStream& in, Ctx ctx) {
  if (attr_ahead(in)) {
    TRY_ASSIGN(std::vector<Node> attrs, detail::outer_attrs(in));
    if (attrs.empty()) return in.error("expected an expression");
    TRY_ASSIGN(Node e, parse_unary(in, ctx));
    prepend(e, attrs);
    return e;
  }
  const Token* t = raw_next(in);
  if (t && (t->is_punct('-') || t->is_punct('!') || t->is_punct('*') || t->is_punct('&'))) {
    ParseStream::DepthGuard guard(in);
    if (!guard.ok()) return in.depth_error();
    ctx.stmt = false;
    if (t->is_punct('&')) {
      // BorrowExpression: `&` `mut`? | `&` `raw` (`const` | `mut`)
      Node n(NodeKind::ExprReference);
      in.take_into(n);
      if (raw_ident(in, "raw") && (in.peek_ident_at(1, "const") || in.peek_ident_at(1, "mut"))) {
        in.take_into(n);
        in.take_into(n);
      } else if (raw_ident(in, "mut")) {
        in.take_into(n);
      }
      TRY_ASSIGN(Node operand, parse_unary(in, ctx));
      n.push(std::move(operand));
      return n;
    }
    // NegationExpression | DereferenceExpression
    Node n(NodeKind::ExprUnary);
    in.take_into(n);
    TRY_ASSIGN(Node operand, parse_unary(in, ctx));
    n.push(std::move(operand));
    return n;
  }
  TRY_ASSIGN(Node atom, parse_atom(in, ctx));
  return postfix_rest(in, ctx, std::move(atom));
}

// A comma-separated list of expressions up to the end of a group's contents.
Status comma_exprs(ParseStream& g, Node& n) {
  while (!g.is_empty()) {
    TRY_ASSIGN(Node e, group_expr(g));
    n.push(std::move(e));
    if (g.is_empty()) break;
    TRY(g.expect_punct(n, ','));
  }
  return Status::Ok();
}

// CallParams `(` (Expr `,`)* `)`, appended to `n`
Status call_args(ParseStream& in, Node& n) {
  TRY_ASSIGN(auto g, in.enter_group(n, Delimiter::Parenthesis, "expected parentheses"));
  TRY(comma_exprs(g.content, n));
  g.close_group(n);
  return Status::Ok();
}

// Postfix operators: `?`, `.await`, fields, method calls, calls, indexing
Result<Node> postfix_rest(ParseStream& in, Ctx ctx, Node e) {
  // After a block-like expression in statement position only `.` and `?`
  // continue it.
  bool block_stmt = ctx.stmt && detail::is_block_like(e);
  for (;;) {
    const Token* t = raw_next(in);
    if (!t) return e;
    Node n;
    if (t->is_punct('?')) {
      // ErrorPropagationExpression
      n.kind = NodeKind::ExprTry;
      n.push(std::move(e));
      in.take_into(n);
    } else if (t->is_punct('.') && !in.peek_op("..")) {
      Node recv = std::move(e);
      // The `.` with the delimiters of any invisible group it opens or ends.
      Node dot(NodeKind::Verbatim);
      in.take_into(dot);
      const Token* f = raw_next(in);
      if (f && f->is_ident("await")) {
        // AwaitExpression
        n.kind = NodeKind::ExprAwait;
        n.push(std::move(recv));
        for (Node& k : dot.kids) n.push(std::move(k));
        in.take_into(n);
      } else if (f && f->is_literal()) {
        // TupleIndexingExpression; `x.0.1` arrives as one float token `0.1`
        n.kind = NodeKind::ExprField;
        n.push(std::move(recv));
        for (Node& k : dot.kids) n.push(std::move(k));
        in.take_into(n);
      } else if (f && f->is_ident()) {
        bool turbofish = in.peek_punct_at(1, ':') && in.peek_punct_at(2, ':');
        const Token* after = in.peek_tree(1);
        if (turbofish || (after && after->is_open(Delimiter::Parenthesis))) {
          // MethodCallExpression
          n.kind = NodeKind::ExprMethodCall;
          n.push(std::move(recv));
          for (Node& k : dot.kids) n.push(std::move(k));
          in.take_into(n);
          if (turbofish) {
            TRY(in.expect_op(n, "::", "`::`"));
            TRY_ASSIGN(Node args, parse_generic_args(in));
            n.push(std::move(args));
          }
          TRY(call_args(in, n));
        } else {
          // FieldExpression
          n.kind = NodeKind::ExprField;
          n.push(std::move(recv));
          for (Node& k : dot.kids) n.push(std::move(k));
          in.take_into(n);
        }
      } else {
        return in.error("expected identifier or integer");
      }
    } else if (!block_stmt && t->is_open(Delimiter::Parenthesis)) {
      // CallExpression
      n.kind = NodeKind::ExprCall;
      n.push(std::move(e));
      TRY(call_args(in, n));
    } else if (!block_stmt && t->is_open(Delimiter::Bracket)) {
      // IndexExpression
      n.kind = NodeKind::ExprIndex;
      n.push(std::move(e));
      TRY_ASSIGN(auto g, in.enter_group(n, Delimiter::Bracket, "expected square brackets"));
      TRY_ASSIGN(Node index, group_expr(g.content));
      n.push(std::move(index));
      g.close_group(n);
    } else {
      return e;
    }
    e = std::move(n);
    block_stmt = false;
  }
}

// Label `'a` `:` before a loop or block
Result<Node> parse_label(ParseStream& in) {
  Node l(NodeKind::Label);
  TRY_ASSIGN(Node lt, lifetime(in));
  l.push(std::move(lt));
  TRY(in.expect_punct(l, ':'));
  return l;
}

// BlockExpression with optional label and `unsafe`, into `n`
Status block_into(ParseStream& in, Node& n) {
  TRY_ASSIGN(Node b, parse_block(in));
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
    TRY_ASSIGN(Node cond, parse_assign(in, Ctx{true, false}));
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
Result<Node> parse_match(ParseStream& in) {
  Node n(NodeKind::ExprMatch);
  in.take_into(n);
  TRY_ASSIGN(Node scrutinee, parse_assign(in, Ctx{true, false}));
  n.push(std::move(scrutinee));
  TRY_ASSIGN(auto g, in.enter_group(n, Delimiter::Brace, "expected curly braces"));
  ParseStream& body = g.content;
  TRY_ASSIGN(std::vector<Node> inner, detail::inner_attrs(body));
  for (Node& a : inner) n.push(std::move(a));
  while (!body.is_empty()) {
    // MatchArm `=>` Expression `,`?
    Node arm(NodeKind::MatchArm);
    TRY_ASSIGN(std::vector<Node> attrs, detail::outer_attrs(body));
    for (Node& a : attrs) arm.push(std::move(a));
    TRY_ASSIGN(Node pat, parse_pat(body));
    arm.push(std::move(pat));
    if (raw_ident(body, "if")) {
      body.take_into(arm);
      TRY_ASSIGN(Node guard_expr, parse_assign(body, Ctx{}));
      arm.push(std::move(guard_expr));
    }
    TRY(body.expect_op(arm, "=>", "`=>`"));
    TRY_ASSIGN(Node value, parse_assign(body, Ctx{false, true}));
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
Status closure_params(ParseStream& in, Node& n) {
  if (in.peek_op("||")) {
    in.take_into(n);
    in.take_into(n);
    return Status::Ok();
  }
  TRY(in.expect_punct(n, '|'));
  while (!raw_punct(in, '|')) {
    // ClosureParam: OuterAttribute* PatternNoTopAlt (`:` Type)?
    TRY_ASSIGN(std::vector<Node> attrs, detail::outer_attrs(in));
    TRY_ASSIGN(Node pat, parse_pat_no_top_alt(in));
    if (peek_single_colon(in)) {
      Node typed(NodeKind::PatType);
      typed.push(std::move(pat));
      in.take_into(typed);
      TRY_ASSIGN(Node ty, parse_type(in));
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
Result<Node> parse_closure(ParseStream& in, Ctx ctx) {
  Node n(NodeKind::ExprClosure);
  if (raw_ident(in, "for")) {
    // ForLifetimes `for` `<` (Lifetime `,`)* `>`
    Node fl(NodeKind::ForLifetimes);
    in.take_into(fl);
    TRY(in.expect_punct(fl, '<'));
    while (!raw_punct(in, '>')) {
      Node lp(NodeKind::LifetimeParam);
      TRY_ASSIGN(Node lt, lifetime(in));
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
    TRY_ASSIGN(Node ret, parse_return_type(in));
    n.push(std::move(ret));
    Node body(NodeKind::ExprBlock);
    TRY(block_into(in, body));
    n.push(std::move(body));
    return n;
  }
  TRY_ASSIGN(Node body, parse_assign(in, Ctx{ctx.no_struct, false}));
  n.push(std::move(body));
  return n;
}

// Whether `async`/`move`/`static`/`const` at the read position begin a closure.
bool closure_ahead(const ParseStream& in) {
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
  TRY_ASSIGN(auto g, in.enter_group(n, Delimiter::Brace, "expected curly braces"));
  ParseStream& body = g.content;
  while (!body.is_empty()) {
    if (body.peek_op("..")) {
      // StructBase
      take_op(body, n, "..");
      if (!body.is_empty()) {
        TRY_ASSIGN(Node base, group_expr(body));
        n.push(std::move(base));
      }
      break;
    }
    // StructExprField: OuterAttribute* (member `:` Expr | ident)
    Node fv(NodeKind::FieldValue);
    TRY_ASSIGN(std::vector<Node> attrs, detail::outer_attrs(body));
    for (Node& a : attrs) fv.push(std::move(a));
    const Token* t = raw_next(body);
    bool member = t && (t->is_ident() || (t->is_literal() && classify_literal(t->text) == LitKind::Int));
    if (!member) return body.error("expected identifier");
    body.take_into(fv);
    if (peek_single_colon(body)) {
      body.take_into(fv);
      TRY_ASSIGN(Node value, group_expr(body));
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
Result<Node> parse_jump(ParseStream& in, Ctx ctx, NodeKind kind) {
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
    TRY_ASSIGN(Node lt, lifetime(in));
    n.push(std::move(lt));
  }
  if (kind == NodeKind::ExprContinue) return n;
  if (kind == NodeKind::ExprBecome || can_begin_expr(in, ctx)) {
    TRY_ASSIGN(Node value, parse_assign(in, Ctx{ctx.no_struct, false}));
    n.push(std::move(value));
  }
  return n;
}

// Paren, tuple and unit: `(` `)`, `(` Expr `)`, `(` (Expr `,`)+ Expr? `)`
Result<Node> parse_paren(ParseStream& in) {
  Node n(NodeKind::ExprTuple);
  TRY_ASSIGN(auto g, in.enter_group(n, Delimiter::Parenthesis, "expected parentheses"));
  ParseStream& c = g.content;
  if (!c.is_empty()) {
    TRY_ASSIGN(Node first, group_expr(c));
    n.push(std::move(first));
    if (c.is_empty()) {
      n.kind = NodeKind::ExprParen;
    } else {
      TRY(c.expect_punct(n, ','));
      while (!c.is_empty()) {
        TRY_ASSIGN(Node e, group_expr(c));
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
Result<Node> parse_array(ParseStream& in) {
  Node n(NodeKind::ExprArray);
  TRY_ASSIGN(auto g, in.enter_group(n, Delimiter::Bracket, "expected square brackets"));
  ParseStream& c = g.content;
  if (!c.is_empty()) {
    TRY_ASSIGN(Node first, group_expr(c));
    n.push(std::move(first));
    if (raw_punct(c, ';')) {
      n.kind = NodeKind::ExprRepeat;
      c.take_into(n);
      TRY_ASSIGN(Node count, group_expr(c));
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
Result<Node> parse_labelled(ParseStream& in, std::optional<Node> label) {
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
  switch (n.kind) {
    case NodeKind::ExprLoop:
      in.take_into(n);
      break;
    case NodeKind::ExprWhile: {
      in.take_into(n);
      TRY_ASSIGN(Node cond, parse_assign(in, Ctx{true, false}));
      n.push(std::move(cond));
      break;
    }
    case NodeKind::ExprForLoop: {
      in.take_into(n);
      TRY_ASSIGN(Node pat, parse_pat(in));
      n.push(std::move(pat));
      TRY(in.expect_ident(n, "in"));
      TRY_ASSIGN(Node iter, parse_assign(in, Ctx{true, false}));
      n.push(std::move(iter));
      break;
    }
    default:
      if (raw_ident(in, "unsafe")) in.take_into(n);
      break;
  }
  TRY(block_into(in, n));
  return n;
}

// PathExpression, StructExpression or MacroInvocation
Result<Node> parse_path_expr(ParseStream& in, Ctx ctx) {
  TRY_ASSIGN(Node path, parse_path(in, PathStyle::Expr));
  const Token* t = raw_next(in);
  if (t && t->is_punct('!') && !in.peek_op("!=")) {
    const Token* g = in.peek_tree(1);
    if (g && g->is_open() && g->delim != Delimiter::None) {
      Node n(NodeKind::ExprMacro);
      n.push(std::move(path));
      in.take_into(n);
      in.take_tree_into(n);
      return n;
    }
  }
  if (!ctx.no_struct && t && t->is_open(Delimiter::Brace)) {
    Node n(NodeKind::ExprStruct);
    n.push(std::move(path));
    TRY(struct_body(in, n));
    return n;
  }
  Node n(NodeKind::ExprPath);
  n.push(std::move(path));
  return n;
}

// The operand forms that bind tightest, and the expressions that begin with
// a keyword
Result<Node> parse_atom(ParseStream& in, Ctx ctx) {
  const Token* t = raw_next(in);
  if (!t) return in.error("expected an expression");
  switch (t->kind) {
    case TokenKind::Literal: {
      Node n(NodeKind::ExprLit);
      in.take_into(n);
      return n;
    }
    case TokenKind::Open:
      switch (t->delim) {
        case Delimiter::Parenthesis:
          return parse_paren(in);
        case Delimiter::Bracket:
          return parse_array(in);
        case Delimiter::Brace:
          return parse_labelled(in, std::nullopt);
        case Delimiter::None: {
          // A `$l:lifetime` fragment as a label: `$l: loop {}`.
          if (t->match == 3 && in.peek_lifetime() && in.peek_punct_at(1, ':') && !in.peek_punct_at(2, ':')) {
            TRY_ASSIGN(Node label, parse_label(in));
            return parse_labelled(in, std::move(label));
          }
          // A `$p:path` fragment naming a macro: `$p!(...)`.
          const Token* args = in.peek_tree(2);
          if (in.peek_punct_at(1, '!') && args && args->is_open() && args->delim != Delimiter::None)
            return parse_path_expr(in, ctx);
          // A fragment of a declarative macro, parsed as one expression.
          ParseStream::DepthGuard guard(in);
          if (!guard.ok()) return in.depth_error();
          Node n(NodeKind::ExprGroup);
          TRY_ASSIGN(auto g, in.enter_group(n, Delimiter::None, "expected an expression"));
          TRY_ASSIGN(Node e, group_expr(g.content));
          n.push(std::move(e));
          g.close_group(n);
          return n;
        }
      }
      break;
    case TokenKind::Close:
      break;
    case TokenKind::Punct:
      if (t->is_punct('|')) return parse_closure(in, ctx);
      if (t->is_punct('\'') && in.peek_lifetime()) {
        TRY_ASSIGN(Node label, parse_label(in));
        return parse_labelled(in, std::move(label));
      }
      if (t->is_punct('<') || in.peek_op("::")) return parse_path_expr(in, ctx);
      break;
    case TokenKind::Ident: {
      std::string_view w = t->text;
      if (w == "true" || w == "false") {
        Node n(NodeKind::ExprLit);
        in.take_into(n);
        return n;
      }
      if (w == "if") return parse_if(in);
      if (w == "match") return parse_match(in);
      if (w == "loop" || w == "while") return parse_labelled(in, std::nullopt);
      if (w == "for") {
        if (in.peek_punct_at(1, '<')) return parse_closure(in, ctx);
        return parse_labelled(in, std::nullopt);
      }
      if (w == "unsafe" && in.peek_tree(1) && in.peek_tree(1)->is_open(Delimiter::Brace))
        return parse_labelled(in, std::nullopt);
      if (w == "const" && in.peek_tree(1) &&
          (in.peek_tree(1)->is_open(Delimiter::Brace) || detail::is_block_fragment(in.peek_tree(1)))) {
        Node n(NodeKind::ExprConst);
        in.take_into(n);
        TRY(block_into(in, n));
        return n;
      }
      if (w == "try" && in.peek_tree(1) && in.peek_tree(1)->is_open(Delimiter::Brace)) {
        Node n(NodeKind::ExprTryBlock);
        in.take_into(n);
        TRY(block_into(in, n));
        return n;
      }
      if (w == "async" || w == "move" || w == "static" || w == "const") {
        if (closure_ahead(in)) return parse_closure(in, ctx);
        if (w == "async") {
          // AsyncBlockExpression: `async` `move`? Block
          Node n(NodeKind::ExprAsync);
          in.take_into(n);
          if (raw_ident(in, "move")) in.take_into(n);
          TRY(block_into(in, n));
          return n;
        }
        break;
      }
      if (w == "break") return parse_jump(in, ctx, NodeKind::ExprBreak);
      if (w == "continue") return parse_jump(in, ctx, NodeKind::ExprContinue);
      if (w == "return") return parse_jump(in, ctx, NodeKind::ExprReturn);
      if (w == "yield") return parse_jump(in, ctx, NodeKind::ExprYield);
      if (w == "become") return parse_jump(in, ctx, NodeKind::ExprBecome);
      if (w == "let") {
        // `let` Pattern `=` Scrutinee, the scrutinee binding tighter than `&&`
        // (and possibly another `let`: the guard bounds that recursion).
        ParseStream::DepthGuard guard(in);
        if (!guard.ok()) return in.depth_error();
        Node n(NodeKind::ExprLet);
        in.take_into(n);
        TRY_ASSIGN(Node pat, parse_pat(in));
        n.push(std::move(pat));
        TRY(in.expect_punct(n, '='));
        TRY_ASSIGN(Node value, parse_binary(in, Ctx{ctx.no_struct, false}, kCompare));
        n.push(std::move(value));
        return n;
      }
      if (w == "_") {
        Node n(NodeKind::ExprUnderscore);
        in.take_into(n);
        return n;
      }
      if (w == "try" && in.peek_punct_at(1, '!') && in.peek_tree(2) && in.peek_tree(2)->is_open()) {
        // `try!(...)`, the macro of edition 2015 (`try` is a keyword since).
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
    TRY_ASSIGN(Node e, parse_assign(in, ctx));
    prepend(e, attrs);
    return e;
  }
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  TRY_ASSIGN(Node atom, parse_atom(in, ctx));
  prepend(atom, attrs);
  // In braces it stands alone unless `.` or `?` continues it.
  bool continued = raw_punct(in, '?') || (raw_punct(in, '.') && !in.peek_op(".."));
  if (atom.is(NodeKind::ExprMacro) &&
      ((is_block_like(atom) && !continued) || raw_punct(in, ';') || in.is_empty())) {
    *is_macro = true;
    return atom;
  }
  // Continue through every level the atom may be the left operand of.
  TRY_ASSIGN(Node e, postfix_rest(in, ctx, std::move(atom)));
  if (is_block_like(e)) return e;
  ctx.stmt = false;
  TRY_ASSIGN(e, binary_rest(in, ctx, std::move(e), kOr));
  TRY_ASSIGN(e, range_rest(in, ctx, std::move(e)));
  return assign_rest(in, ctx, std::move(e));
}

bool is_block_fragment(const Token* t) {
  if (!t || !t->is_open(Delimiter::None) || t->match < 3) return false;
  const Token* inner = t + 1;
  return (inner->is_open(Delimiter::Brace) || inner->is_open(Delimiter::None)) && inner->match + 2 == t->match;
}

// BlockExpression: `{` InnerAttribute* Statements? `}`, or a `$b:block`
// fragment: an invisible group around the braces, its delimiters kept in the
// Block around them.
Result<Node> parse_block_impl(ParseStream& in) {
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  Node b(NodeKind::Block);
  if (is_block_fragment(in.peek_tree())) {
    TRY_ASSIGN(auto g, in.enter_group(b, Delimiter::None, "expected curly braces"));
    TRY_ASSIGN(Node inner, parse_block_impl(g.content));
    for (Node& k : inner.kids) b.push(std::move(k));
    g.close_group(b);
    return b;
  }
  TRY_ASSIGN(auto g, in.enter_group(b, Delimiter::Brace, "expected curly braces"));
  TRY_ASSIGN(std::vector<Node> inner, detail::inner_attrs(g.content));
  for (Node& a : inner) b.push(std::move(a));
  TRY_ASSIGN(std::vector<Node> stmts, parse_stmts(g.content));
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

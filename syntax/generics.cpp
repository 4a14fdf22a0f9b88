// Generic parameters, where clauses and bounds.
#include "syntax/path_internal.hpp"
#include "syntax/stmt_expr.hpp"

namespace syntax {

namespace detail {

namespace {

// `[const]`: the conditionally-const modifier of a bound (unstable).
bool peek_bracket_const(const ParseStream& in) {
  // The `match` of an opening entry is the distance to its closing one, so 2 means exactly one
  // entry inside. `[const]` passes, while `[]` (1) and a bracket group with more in it do not. The
  // test also has to come before `t[1]` is read as the content.
  const Token* t = in.peek_tree();
  return t && t->is_open(Delimiter::Bracket) && t->match == 2 && t[1].is_ident("const");
}

}  // namespace

// Takes no tokens. Callers use it to tell an empty bound list or a trailing `+` from a bound that
// follows, so it has to accept every start that parse_bound can read.
bool peek_bound_start(const ParseStream& in) {
  if (in.peek_lifetime() || in.peek_punct('?') || in.peek_punct('~') || peek_bracket_const(in)) return true;
  if (in.peek_group(Delimiter::Parenthesis)) return true;
  if (in.peek_ident("for") || in.peek_ident("use") || in.peek_ident("const") || in.peek_ident("async")) return true;
  // A path opening with `<` is refused here just as in parse_trait_bound_body; if the two tests
  // differed, a list could be entered and then fail on its first bound.
  return peek_path_start(in, PathStyle::Type) && !in.peek_punct('<');
}

// Pushes the lifetimes and the `+` tokens straight into `n`, with no node around them. No lifetime
// at all is accepted, and so is a trailing `+`: after `'b +` the loop test fails and the rest is
// left to the caller.
Status parse_lifetime_bounds(ParseStream& in, Node& n) {
  while (in.peek_lifetime()) {
    TRY_ASSIGN(Node lt, parse_lifetime(in));
    n.push(std::move(lt));
    if (!in.peek_punct('+')) break;
    in.take_into(n);
  }
  return Status::Ok();
}

namespace {

// LifetimeParam: Lifetime (`:` LifetimeBounds)?
Result<Node> parse_lifetime_param(ParseStream& in) {
  Node p(NodeKind::LifetimeParam);
  TRY_ASSIGN(Node lt, parse_lifetime(in));
  p.push(std::move(lt));
  // A lone `:` test would also match the first half of `::`, hence the second check.
  if (in.peek_punct(':') && !in.peek_op("::")) {
    in.take_into(p);
    TRY(parse_lifetime_bounds(in, p));
  }
  return p;
}

// The `>` or `,` after one element of an angle-bracketed list; true at `>`.
Result<bool> list_end_or_comma(ParseStream& in, Node& n) {
  if (in.peek_punct('>')) {
    in.take_into(n);
    return true;
  }
  Lookahead1 la(in);
  if (!la.peek_punct(',', "`,`")) {
    // The result is dropped on purpose: `>` is known to be absent, and the peek only adds it to
    // what the error lists as expected.
    la.peek_punct('>', "`>`");
    return la.error();
  }
  in.take_into(n);
  // A trailing comma is settled here, so callers can read the next element at once when this
  // returns false. For `<T, U,>` the call after `T` takes `,` and returns false, and the call
  // after `U` takes both `,` and `>` and returns true.
  if (in.peek_punct('>')) {
    in.take_into(n);
    return true;
  }
  return false;
}

// UseBound: `use` `<` ((Lifetime | IDENTIFIER | `Self`) `,`)* `>`
Result<Node> parse_use_bound(ParseStream& in) {
  Node u(NodeKind::UseBound);
  in.take_into(u);  // `use`
  TRY(in.expect_punct(u, '<'));
  // The empty list `use<>` needs its own exit, because the loop below demands an element before it
  // looks for `>`.
  if (in.peek_punct('>')) {
    in.take_into(u);
    return u;
  }
  for (;;) {
    if (in.peek_lifetime()) {
      TRY_ASSIGN(Node lt, parse_lifetime(in));
      u.push(std::move(lt));
    } else if (in.peek_ident("Self")) {
      in.take_into(u);
    } else {
      TRY(parse_ident(in, u));
    }
    TRY_ASSIGN(bool done, list_end_or_comma(in, u));
    if (done) return u;
  }
}

// TraitBound contents: (`?` | `~` `const` | `[` `const` `]` | `const` | `async`)? ForLifetimes? TypePath
Status parse_trait_bound_body(ParseStream& in, Node& b) {
  if (in.peek_punct('?')) {
    in.take_into(b);
  } else if (peek_bracket_const(in)) {
    TRY_ASSIGN(auto g, in.enter_group(b, Delimiter::Bracket, "expected square brackets"));
    // One take empties the group, since peek_bracket_const has already checked that `const` is all
    // it holds.
    g.content.take_into(b);
    g.close_group(b);
  } else if (in.peek_punct('~')) {
    in.take_into(b);
    TRY(in.expect_ident(b, "const"));
  } else {
    // Both may be present, but only in this order. After `?`, `[const]` or `~const` neither is
    // looked for.
    if (in.peek_ident("const")) in.take_into(b);
    if (in.peek_ident("async")) in.take_into(b);
  }
  if (in.peek_ident("for")) {
    TRY_ASSIGN(Node f, parse_for_lifetimes(in));
    b.push(std::move(f));
  }
  if (!peek_path_start(in, PathStyle::Type) || in.peek_punct('<')) return in.error("expected trait bound");
  TRY_ASSIGN(Node path, parse_path(in, PathStyle::Type));
  b.push(std::move(path));
  return Status::Ok();
}

}  // namespace

// TypeParamBound: Lifetime | TraitBound | UseBound
Result<Node> parse_bound(ParseStream& in) {
  // Held until the function returns, so bounds nested inside the paths of other bounds count
  // towards the depth limit and end in an error.
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  if (in.peek_lifetime()) return parse_lifetime(in);
  if (in.peek_ident("use")) return parse_use_bound(in);
  Node b(NodeKind::TraitBound);
  // The parentheses add no node of their own: `(?Sized)` gives one TraitBound with the kids `(`,
  // `?`, path, `)`. The contents go directly to the trait body parser, so a lifetime or `use`
  // bound is not accepted inside.
  if (in.peek_group(Delimiter::Parenthesis)) {
    TRY_ASSIGN(auto g, in.enter_group(b, Delimiter::Parenthesis, "expected parentheses"));
    TRY(parse_trait_bound_body(g.content, b));
    g.close_group(b);
    return b;
  }
  TRY(parse_trait_bound_body(in, b));
  return b;
}

namespace {

// GenericParam: OuterAttribute* (LifetimeParam | TypeParam | ConstParam)
Result<Node> parse_generic_param(ParseStream& in) {
  Node p(NodeKind::GenericParam);
  TRY_ASSIGN(std::vector<Node> attrs, parse_outer_attrs(in));
  // Attributes become the first kids of the GenericParam, ahead of the single node for the
  // parameter itself.
  for (Node& a : attrs) p.push(std::move(a));
  Lookahead1 la(in);
  if (la.peek_lifetime()) {
    TRY_ASSIGN(Node lp, parse_lifetime_param(in));
    p.push(std::move(lp));
  } else if (la.peek_ident("const", "`const`")) {
    // ConstParam: `const` IDENTIFIER `:` Type (`=` GenericArgsConst | Type)?
    Node c(NodeKind::ConstParam);
    in.take_into(c);
    TRY(parse_ident(in, c));
    TRY(in.expect_punct(c, ':'));
    TRY_ASSIGN(Node ty, parse_type(in));
    c.push(std::move(ty));
    if (in.peek_punct('=')) {
      in.take_into(c);
      if (peek_const_arg(in)) {
        TRY_ASSIGN(Node v, parse_const_arg(in));
        c.push(std::move(v));
      } else {
        TRY_ASSIGN(Node v, parse_type(in));
        c.push(std::move(v));
      }
    }
    p.push(std::move(c));
  } else if (la.peek_non_keyword_ident()) {
    // TypeParam: IDENTIFIER (`:` TypeParamBounds?)? (`=` Type)?
    Node t(NodeKind::TypeParam);
    TRY(parse_ident(in, t));
    if (in.peek_punct(':') && !in.peek_op("::")) {
      in.take_into(t);
      // `T:` without bounds is valid. The colon is kept and no Bounds node is added; calling
      // parse_bounds unasked would turn this into an error.
      if (peek_bound_start(in)) {
        TRY_ASSIGN(Node b, parse_bounds(in));
        t.push(std::move(b));
      }
    }
    if (in.peek_punct('=')) {
      in.take_into(t);
      TRY_ASSIGN(Node ty, parse_type(in));
      t.push(std::move(ty));
    }
    p.push(std::move(t));
  } else {
    return la.error();
  }
  return p;
}

// WherePredicate: Lifetime `:` LifetimeBounds | ForLifetimes? Type `:` TypeParamBounds?
Result<Node> parse_where_predicate(ParseStream& in) {
  Node p(NodeKind::WherePredicate);
  if (in.peek_lifetime()) {
    TRY_ASSIGN(Node lt, parse_lifetime(in));
    p.push(std::move(lt));
    TRY(in.expect_punct(p, ':'));
    // These bounds sit directly in the predicate, unlike those of a type, which get a Bounds node.
    // `'a:` with nothing after it passes.
    TRY(parse_lifetime_bounds(in, p));
    return p;
  }
  // The binder is taken before the type, so in `for<'a> F: Tr<'a>` it becomes a kid of the
  // predicate and not part of the type. The second token is null near the end of the stream.
  if (const Token* lt = in.peek_token_at(1); in.peek_ident("for") && lt && lt->is_punct('<')) {
    TRY_ASSIGN(Node f, parse_for_lifetimes(in));
    p.push(std::move(f));
  }
  TRY_ASSIGN(Node ty, parse_type(in));
  p.push(std::move(ty));
  TRY(in.expect_punct(p, ':'));
  if (peek_bound_start(in)) {
    TRY_ASSIGN(Node b, parse_bounds(in));
    p.push(std::move(b));
  }
  return p;
}

}  // namespace

// ForLifetimes: `for` GenericParams (lifetimes only)
Result<Node> parse_for_lifetimes(ParseStream& in) {
  Node f(NodeKind::ForLifetimes);
  TRY(in.expect_ident(f, "for"));
  TRY(in.expect_punct(f, '<'));
  if (in.peek_punct('>')) {
    in.take_into(f);
    return f;
  }
  for (;;) {
    // Calls the lifetime parser directly instead of parse_generic_param, so attributes, types and
    // consts are refused here.
    TRY_ASSIGN(Node lp, parse_lifetime_param(in));
    f.push(std::move(lp));
    TRY_ASSIGN(bool done, list_end_or_comma(in, f));
    if (done) return f;
  }
}

// The caller must have seen `extern`, as the first token is taken unchecked.
Node parse_abi(ParseStream& in) {
  Node abi(NodeKind::Abi);
  in.take_into(abi);  // `extern`
  if (in.peek_literal()) in.take_into(abi);
  return abi;
}

}  // namespace detail

using namespace detail;

// GenericParams: `<` (GenericParam `,`)* GenericParam? `>`
Result<Node> parse_generics(ParseStream& in) {
  Node g(NodeKind::Generics);
  // Without `<` the result is an empty Generics node, not an error, so callers can push it
  // unconditionally and later code still finds a node in that place.
  if (!in.peek_punct('<')) return g;
  in.take_into(g);
  if (in.peek_punct('>')) {
    in.take_into(g);
    return g;
  }
  for (;;) {
    TRY_ASSIGN(Node p, parse_generic_param(in));
    g.push(std::move(p));
    TRY_ASSIGN(bool done, list_end_or_comma(in, g));
    if (done) return g;
  }
}

// WhereClause: `where` (WhereClauseItem `,`)* WhereClauseItem?
Result<Node> parse_where_clause(ParseStream& in) {
  Node w(NodeKind::WhereClause);
  // As with generics, an absent clause gives an empty node and takes nothing.
  if (!in.peek_ident("where")) return w;
  in.take_into(w);
  // A trailing comma may stand before the body, also when the body is a
  // `$b:block` fragment.
  while (in.peek_lifetime() || (!in.is_empty() && !in.peek_group(Delimiter::Brace) && !in.peek_punct(';') &&
                                 !in.peek_punct('=') && !in.peek_punct(',') &&
                                 !detail::is_block_fragment(in.peek_tree()))) {
    TRY_ASSIGN(Node p, parse_where_predicate(in));
    w.push(std::move(p));
    // Without a comma the clause is over, and whatever stands next is for the caller to accept or
    // reject.
    if (!in.peek_punct(',')) break;
    in.take_into(w);
  }
  return w;
}

// TypeParamBounds: TypeParamBound (`+` TypeParamBound)* `+`?
Result<Node> parse_bounds(ParseStream& in) {
  Node bs(NodeKind::Bounds);
  // At least one bound is required, so callers that allow none must test with peek_bound_start or
  // look for their own end token first.
  if (!peek_bound_start(in)) return in.error("expected trait bound");
  for (;;) {
    TRY_ASSIGN(Node b, parse_bound(in));
    bs.push(std::move(b));
    if (!in.peek_punct('+')) break;
    in.take_into(bs);
    // Allows a trailing `+`: in `T: A + = u8` the `+` is kept as the last kid and `=` is left for
    // the caller.
    if (!peek_bound_start(in)) break;
  }
  return bs;
}

}  // namespace syntax

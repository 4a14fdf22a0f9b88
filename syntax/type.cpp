// Types.
#include "syntax/path_internal.hpp"

namespace syntax {

namespace detail {

namespace {

// `allow_plus` tells whether `+` may join more bounds at this level. It is false after `&`, after
// `*` and after the `->` of a function pointer: in `&dyn A + B` the reference ends after `A` and
// the `+` stays unread for the caller. Types inside parentheses or brackets go through
// `parse_type`, which allows it again.
Result<Node> parse_type_impl(ParseStream& in, bool allow_plus);

// `+` Bound ... after the first bound of `bounds`.
Status parse_more_bounds(ParseStream& in, Node& bounds) {
  while (in.peek_punct('+')) {
    in.take_into(bounds);
    // A trailing `+` is accepted and kept: in `Tr +` nothing that starts a bound follows, so the
    // loop ends without an error.
    if (!peek_bound_start(in)) break;
    TRY_ASSIGN(Node b, parse_bound(in));
    bounds.push(std::move(b));
  }
  return Status::Ok();
}

// Bounds after `impl` or `dyn`: one bound only without `allow_plus`.
Result<Node> parse_object_bounds(ParseStream& in, bool allow_plus) {
  if (allow_plus) return parse_bounds(in);
  if (!peek_bound_start(in)) return in.error("expected trait bound");
  // The single bound is still wrapped in a Bounds node; a `+` after it is left in the stream.
  Node bs(NodeKind::Bounds);
  TRY_ASSIGN(Node b, parse_bound(in));
  bs.push(std::move(b));
  return bs;
}

// `(` ... `)` after `fn`: MaybeNamedParam list with an optional variadic.
Status parse_fn_ptr_params(ParseStream& in, Node& fn) {
  TRY_ASSIGN(auto g, in.enter_group(fn, Delimiter::Parenthesis, "expected parentheses"));
  ParseStream& c = g.content;
  while (!c.is_empty()) {
    Node arg(NodeKind::BareFnArg);
    TRY_ASSIGN(std::vector<Node> attrs, parse_outer_attrs(c));
    for (Node& a : attrs) arg.push(std::move(a));
    const Token* t = c.peek_tree();
    const Token* colon = c.peek_tree(1);
    const Token* after = c.peek_tree(2);
    // A name is an identifier or `_` followed by a lone `:`. In `x: u8` both tokens are taken
    // here, while in `a::B` the first colon is joint with a second one, so nothing is taken and
    // the whole is read as a type.
    if (t && t->is_ident() && (!is_keyword(t->text) || t->text == "_") && colon && colon->is_punct(':') &&
        !(colon->joint() && after && after->is_punct(':'))) {
      c.take_into(arg);
      c.take_into(arg);
    }
    // Checked after the name, so `args: ...` becomes a BareVariadic that keeps its name. The three
    // dots are separate tokens, hence three takes.
    if (c.peek_op("...")) {
      arg.kind = NodeKind::BareVariadic;
      for (int i = 0; i < 3; ++i) c.take_into(arg);
    } else {
      TRY_ASSIGN(Node ty, parse_type(c));
      arg.push(std::move(ty));
    }
    fn.push(std::move(arg));
    // Ending here makes the comma after the last parameter optional; when it is written, the loop
    // condition ends the list instead.
    if (c.is_empty()) break;
    TRY(c.expect_punct(fn, ','));
  }
  g.close_group(fn);
  return Status::Ok();
}

// TypeFn: ForLifetimes? `unsafe`? Abi? `fn` `(` params `)` (`->` TypeNoBounds)?
Status parse_fn_ptr_rest(ParseStream& in, Node& fn) {
  // Any `for<...>` must already be in `fn`, since children are kept in source order. The
  // qualifiers are accepted in this order only, `unsafe` before `extern`.
  if (in.peek_ident("unsafe")) in.take_into(fn);
  if (in.peek_ident("extern")) fn.push(parse_abi(in));
  TRY(in.expect_ident(fn, "fn"));
  TRY(parse_fn_ptr_params(in, fn));
  if (in.peek_op("->")) {
    Node ret(NodeKind::ReturnType);
    in.take_into(ret);
    in.take_into(ret);
    // Not `parse_return_type`, which would also take a following `+`: in `fn() -> A + B` the
    // return type is `A` alone.
    TRY_ASSIGN(Node ty, parse_type_impl(in, false));
    ret.push(std::move(ty));
    fn.push(std::move(ret));
  }
  return Status::Ok();
}

// `unsafe` or `extern` alone is enough to commit to a function pointer; if no `fn` follows,
// `parse_fn_ptr_rest` reports the error.
bool peek_fn_ptr_start(const ParseStream& in) {
  return in.peek_ident("fn") || in.peek_ident("unsafe") || in.peek_ident("extern");
}

// `(` ... `)`: TypeTuple or TypeParen.
SYNTAX_NOINLINE Result<Node> parse_paren_type(ParseStream& in) {
  Node n(NodeKind::TypeTuple);
  TRY_REF(g, in.enter_group(n, Delimiter::Parenthesis, "expected parentheses"));
  ParseStream& c = g.content;
  size_t elems = 0;
  bool comma = false;
  while (!c.is_empty()) {
    TRY_REF(ty, parse_type(c));
    n.push(std::move(ty));
    ++elems;
    if (c.is_empty()) break;
    TRY(c.expect_punct(n, ','));
    comma = true;
  }
  g.close_group(n);
  // Only one element without a comma is a parenthesized type: `(T)` is TypeParen, while `()` and
  // `(T,)` stay TypeTuple.
  if (elems == 1 && !comma) n.kind = NodeKind::TypeParen;
  return n;
}

// `[` Type `]` or `[` Type `;` Expression `]`
SYNTAX_NOINLINE Result<Node> parse_bracket_type(ParseStream& in) {
  // Assumed to be a slice until a `;` shows up: `[u8]` stays TypeSlice, `[u8; 4]` becomes
  // TypeArray with the length expression as a child.
  Node n(NodeKind::TypeSlice);
  TRY_REF(g, in.enter_group(n, Delimiter::Bracket, "expected square brackets"));
  TRY_REF(elem, parse_type(g.content));
  n.push(std::move(elem));
  if (g.content.peek_punct(';')) {
    n.kind = NodeKind::TypeArray;
    g.content.take_into(n);
    TRY_REF(len, parse_expr(g.content));
    n.push(std::move(len));
  }
  g.close_group(n);
  return n;
}

// The forms of a type, each read by a function of its own, so that only
// the frame of the form taken sits on the stack between two levels of a
// nested type.

// A `$t:ty` fragment.
SYNTAX_NOINLINE Result<Node> type_group(ParseStream& in) {
  Node n(NodeKind::TypeGroup);
  TRY_REF(g, in.enter_group(n, Delimiter::None, "expected type"));
  // The content is read with `+` allowed even when the type around it is not: with `dyn A + B` as
  // `$t`, `&$t` refers to the whole of it, because the group keeps the bounds together.
  TRY_REF(inner, parse_type(g.content));
  n.push(std::move(inner));
  g.close_group(n);
  return n;
}

// TypeNever `!`, TypeInfer `_`
SYNTAX_NOINLINE Result<Node> type_token(ParseStream& in, NodeKind kind) {
  Node n(kind);
  in.take_into(n);
  return n;
}

// TypeReference: `&` Lifetime? `mut`? TypeNoBounds
SYNTAX_NOINLINE Result<Node> type_reference(ParseStream& in) {
  Node n(NodeKind::TypeReference);
  // Takes a single `&`, so `&&T` becomes a reference whose inner type is again a reference.
  in.take_into(n);
  if (in.peek_lifetime()) {
    TRY_REF(lt, parse_lifetime(in));
    n.push(std::move(lt));
  }
  if (in.peek_ident("mut")) in.take_into(n);
  TRY_REF(inner, parse_type_impl(in, false));
  n.push(std::move(inner));
  return n;
}

// TypePtr: `*` (`const` | `mut`) TypeNoBounds
SYNTAX_NOINLINE Result<Node> type_ptr(ParseStream& in) {
  Node n(NodeKind::TypePtr);
  in.take_into(n);
  Lookahead1 la(in);
  // One of the two keywords is required; a bare `*T` is an error that comes from the lookahead
  // after both have been tried.
  if (!la.peek_ident("const", "`const`") && !la.peek_ident("mut", "`mut`")) return la.error();
  in.take_into(n);
  TRY_REF(inner, parse_type_impl(in, false));
  n.push(std::move(inner));
  return n;
}

// TypeImplTrait `impl` Bounds, TypeTraitObject `dyn` Bounds
SYNTAX_NOINLINE Result<Node> type_object(ParseStream& in, NodeKind kind, bool allow_plus) {
  Node n(kind);
  in.take_into(n);
  TRY_REF(bs, parse_object_bounds(in, allow_plus));
  n.push(std::move(bs));
  return n;
}

// `for<'a> fn(&'a u8)` or a bare trait object `for<'a> Tr<'a>`.
SYNTAX_NOINLINE Result<Node> type_for(ParseStream& in, bool allow_plus) {
  // What the lifetimes belong to is known only after reading them, so they are held in `f` and
  // become the first child of either the TypeFn or the TraitBound.
  TRY_REF(f, parse_for_lifetimes(in));
  if (peek_fn_ptr_start(in)) {
    Node n(NodeKind::TypeFn);
    n.push(std::move(f));
    TRY(parse_fn_ptr_rest(in, n));
    return n;
  }
  // With its `for<...>` already consumed, the first bound is put together by hand; later ones go
  // through `parse_bound`.
  Node bound(NodeKind::TraitBound);
  bound.push(std::move(f));
  TRY_REF(path, parse_path(in, PathStyle::Type));
  bound.push(std::move(path));
  Node bs(NodeKind::Bounds);
  bs.push(std::move(bound));
  if (allow_plus) TRY(parse_more_bounds(in, bs));
  Node n(NodeKind::TypeTraitObject);
  n.push(std::move(bs));
  return n;
}

// TypeFn without ForLifetimes
SYNTAX_NOINLINE Result<Node> type_fn(ParseStream& in) {
  Node n(NodeKind::TypeFn);
  TRY(parse_fn_ptr_rest(in, n));
  return n;
}

// TypePath, a macro invocation or a bare trait object starting with a path
SYNTAX_NOINLINE Result<Node> type_path(ParseStream& in, bool allow_plus) {
  TRY_REF(path, parse_path(in, PathStyle::Type));
  return finish_path_type(in, std::move(path), allow_plus);
}

// A bare trait object starting with `?Sized` or a lifetime (2015 style).
SYNTAX_NOINLINE Result<Node> type_bare_bounds(ParseStream& in) {
  // Called only where `+` is allowed, so the whole bound list can be read without a check.
  TRY_REF(bs, parse_bounds(in));
  Node n(NodeKind::TypeTraitObject);
  n.push(std::move(bs));
  return n;
}

// Picks the form from the next token or group and leaves the reading to that form's function.
// Nested types come back through here, so the depth guard, alive until the chosen function
// returns, counts each level and turns excessive nesting into an error.
Result<Node> parse_type_impl(ParseStream& in, bool allow_plus) {
  ParseStream::DepthGuard guard(in);
  if (!guard.ok()) return in.depth_error();
  const Token* t = in.peek_tree();
  if (!t) return in.error("expected type");
  // Tested ahead of the other forms, so a `$t:ty` fragment becomes a TypeGroup whatever it
  // contains.
  if (t->is_open(Delimiter::None)) return type_group(in);
  if (in.peek_group(Delimiter::Parenthesis)) return parse_paren_type(in);
  if (in.peek_group(Delimiter::Bracket)) return parse_bracket_type(in);
  if (in.peek_punct('!')) return type_token(in, NodeKind::TypeNever);
  if (in.peek_ident("_")) return type_token(in, NodeKind::TypeInfer);
  if (in.peek_punct('&')) return type_reference(in);
  if (in.peek_punct('*')) return type_ptr(in);
  if (in.peek_ident("impl")) return type_object(in, NodeKind::TypeImplTrait, allow_plus);
  if (in.peek_ident("dyn")) return type_object(in, NodeKind::TypeTraitObject, allow_plus);
  if (in.peek_ident("for")) return type_for(in, allow_plus);
  if (peek_fn_ptr_start(in)) return type_fn(in);
  if (peek_path_start(in, PathStyle::Type) || t->is_open(Delimiter::None)) return type_path(in, allow_plus);
  // Without `allow_plus`, a leading `?` or lifetime falls through to the "expected type" error.
  if (allow_plus && (in.peek_punct('?') || in.peek_lifetime())) return type_bare_bounds(in);
  const Token* k = in.peek_token();
  // Names the offending keyword, as in "expected type, found keyword `struct`", rather than giving
  // the bare message below.
  if (k && k->is_ident() && is_keyword(k->text)) return in.error_at_next("expected type, found keyword `" + k->text + "`");
  return in.error("expected type");
}

}  // namespace

// Takes a path already read and decides from what follows whether it is a macro invocation, the
// first bound of a trait object or a plain TypePath.
Result<Node> finish_path_type(ParseStream& in, Node path, bool allow_plus) {
  // A path that starts with a qualified self, like `<T as Tr>::X`, can be neither a macro name nor
  // a trait bound, so it always ends as a TypePath.
  bool qualified = !path.kids.empty() && path.kids[0].is(NodeKind::QSelf);
  if (!qualified && in.peek_punct('!') && !in.peek_op("!=")) {
    const Token* g = in.peek_token_at(1);
    // `!` belongs to the type only when a visible delimiter follows, as in `m![u8]`. Otherwise it
    // stays unread and the path stands by itself.
    if (g && g->is_open() && g->delim != Delimiter::None) {
      Node n(NodeKind::TypeMacro);
      n.push(std::move(path));
      in.take_into(n);
      in.take_tree_into(n);
      return n;
    }
  }
  // When `+` is not allowed, as in `&Tr + Send`, `Tr` becomes a TypePath and the `+` is left for
  // the caller.
  if (allow_plus && !qualified && in.peek_punct('+')) {
    // A bare trait object `Tr + Send`.
    Node bound(NodeKind::TraitBound);
    bound.push(std::move(path));
    Node bs(NodeKind::Bounds);
    bs.push(std::move(bound));
    TRY(parse_more_bounds(in, bs));
    Node n(NodeKind::TypeTraitObject);
    n.push(std::move(bs));
    return n;
  }
  Node n(NodeKind::TypePath);
  n.push(std::move(path));
  return n;
}

}  // namespace detail

// Type
Result<Node> parse_type(ParseStream& in) { return detail::parse_type_impl(in, true); }

// TypeNoBounds
Result<Node> parse_type_no_bounds(ParseStream& in) { return detail::parse_type_impl(in, false); }

// FunctionReturnType: `->` Type
Result<Node> parse_return_type(ParseStream& in) {
  Node r(NodeKind::ReturnType);
  // A missing arrow is no error: the result is a ReturnType without children, which prints nothing
  // and has the call-site span.
  if (!in.peek_op("->")) return r;
  in.take_into(r);
  in.take_into(r);
  TRY_ASSIGN(Node ty, parse_type(in));
  r.push(std::move(ty));
  return r;
}

}  // namespace syntax
